// Serial ports present on a Linux host: device nodes under /dev, USB details
// from the kernel's tty class tree under /sys/class/tty.
#include "serial/Serial.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <sys/stat.h>

namespace Serial {

namespace {

// The attribute has the compiler check each call's arguments against its format string: parameter
// 1 is the format, and the values start at parameter 2.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf returns the length the whole text needs without its terminator, so the text fits only
// when that is below the buffer size. A 300-character text fails the first pass (300 is not below
// 256), the buffer grows to 301, and the second pass fits and is cut back to 300. The argument
// list is restarted on each pass because vsnprintf uses it up.
std::string formatText(const char* format, ...) {
    std::string buffer(256, '\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        va_list args;
        va_start(args, format);
        const int needed = std::vsnprintf(&buffer[0], buffer.size(), format, args);
        va_end(args);
        if (needed < 0)
            return std::string();
        if (static_cast<std::size_t>(needed) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(needed));
            return buffer;
        }
        buffer.assign(static_cast<std::size_t>(needed) + 1, '\0');
    }
    return std::string();
}

// Follows symbolic links, so that parent steps taken on the result climb the real device tree and
// not the path of the link. Empty when the path does not resolve.
std::string resolvePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::string();
    return resolved;
}

// "/a/b" gives "/a" and "/a" gives "/". A path without a slash comes back unchanged, so the empty
// result of a failed resolvePath stays empty through repeated calls until pathExists rejects it.
std::string parentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string readFirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

// A missing file reads as an empty string. Only when all three are empty is the result empty,
// which makes GetPortsList fall back to the device name.
std::string usbDescription(const std::string& dir) {
    const std::string manufacturer = readFirstLine(dir + "/manufacturer");
    const std::string product = readFirstLine(dir + "/product");
    const std::string serial = readFirstLine(dir + "/serial");
    if (manufacturer.empty() && product.empty() && serial.empty())
        return std::string();
    return formatText("%s %s %s", manufacturer.c_str(), product.c_str(), serial.c_str());
}

// Vendor 0403, product 6001 and serial A1 give "USB VID:PID=0403:6001 SNR=A1".
std::string usbHardwareId(const std::string& dir) {
    std::string serial = readFirstLine(dir + "/serial");
    if (!serial.empty())
        serial = formatText("SNR=%s", serial.c_str());
    const std::string vendor = readFirstLine(dir + "/idVendor");
    const std::string product = readFirstLine(dir + "/idProduct");
    return formatText("USB VID:PID=%s:%s %s", vendor.c_str(), product.c_str(), serial.c_str());
}

std::vector<std::string> expandDevicePatterns(const std::string& devRoot) {
    static const char* const kPatterns[] = {"/ttyACM*", "/ttyS*", "/ttyUSB*", "/tty.*", "/cu.*"};
    std::vector<std::string> paths;
    for (const char* pattern : kPatterns) {
        glob_t found{};
        // A pattern without matches returns non-zero and adds nothing. The names are copied into
        // paths before globfree releases them.
        if (::glob((devRoot + pattern).c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
                paths.emplace_back(found.gl_pathv[i]);
        }
        ::globfree(&found);
    }
    return paths;
}

}  // namespace

std::vector<PortInfo> GetPortsList() { return GetPortsList(PortsRoots()); }

std::vector<PortInfo> GetPortsList(const PortsRoots& roots) {
    std::vector<PortInfo> result;
    for (const std::string& device : expandDevicePatterns(roots.dev)) {
        const std::string name = baseName(device);
        std::string description;
        std::string hardwareId;
        std::string sysfsPath = roots.sysClassTty + "/" + name + "/device";

        if (name.compare(0, 6, "ttyUSB") == 0) {
            // A ttyUSB link resolves to a path like .../1-1/1-1:1.0/ttyUSB0, so two steps up reach
            // 1-1, the USB device's directory that holds idVendor and idProduct.
            sysfsPath = parentPath(parentPath(resolvePath(sysfsPath)));
            if (pathExists(sysfsPath)) {
                description = usbDescription(sysfsPath);
                hardwareId = usbHardwareId(sysfsPath);
            }
        } else if (name.compare(0, 6, "ttyACM") == 0) {
            // A ttyACM link resolves to the interface directory itself, like .../1-1/1-1:1.0, so a
            // single step up is enough.
            sysfsPath = parentPath(resolvePath(sysfsPath));
            if (pathExists(sysfsPath)) {
                description = usbDescription(sysfsPath);
                hardwareId = usbHardwareId(sysfsPath);
            }
        } else if (pathExists(sysfsPath + "/id")) {
            hardwareId = readFirstLine(sysfsPath + "/id");
        }

        if (description.empty())
            description = name;
        if (hardwareId.empty())
            hardwareId = "n/a";
        // A port for which no hardware id was found is dropped here, for example a ttyS node
        // without an id file.
        if (hardwareId == "n/a")
            continue;
        result.push_back(PortInfo{device, description, hardwareId});
    }
    return result;
}

}  // namespace Serial
