// Local exchange files of a Windows CE/Android device. Each device keeps its
// files in a folder of its own, made on first use inside the temporary
// directory and readable by the owner only; a file is created anew (never
// through a link, never over a file someone else made) and removed as soon as
// it has been sent or read. The folder goes with the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

// One open file (a descriptor), closed with the object.
class ExchangeFile {
public:
    // How a file is opened.
    enum class Mode {
        CreateNew,  // a new empty file: an old one of that name is removed first
        Append,     // at the end of the file, made when missing
        Read,
    };

    ExchangeFile() = default;
    ExchangeFile(const std::string& path, Mode mode);
    ~ExchangeFile();
    ExchangeFile(const ExchangeFile&) = delete;
    ExchangeFile& operator=(const ExchangeFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The system's error number of a failed open.
    int openError() const { return openError_; }
    // The system's error number of the last failed write or close (0: none).
    int writeError() const { return writeError_; }

    // All bytes, or false (writeError tells why).
    bool writeAll(const char* data, std::size_t size);
    // At most size bytes: the count read, 0 at the end, -1 on an error.
    long read(char* buffer, std::size_t size);
    // The file's size in bytes; -1 when it cannot be told.
    std::int64_t size() const;
    // False when the system reports an error on closing (writeError tells
    // why): the bytes written may not all have reached the disk.
    bool close();

    // Removes a file; a missing one is no error.
    static void remove(const std::string& path);

private:
    int fd_ = -1;
    int openError_ = 0;
    int writeError_ = 0;
};

class ExchangeFolder {
public:
    ExchangeFolder() = default;
    // Removes the files made through filePath that are still there, then the folder.
    ~ExchangeFolder();
    ExchangeFolder(const ExchangeFolder&) = delete;
    ExchangeFolder& operator=(const ExchangeFolder&) = delete;

    // The path of a file of that name inside the folder (the folder is made
    // now when it does not exist yet); empty when the folder cannot be made.
    std::string filePath(const std::string& name);
    // The folder's path, empty until made.
    const std::string& path() const { return path_; }

    // The character that joins a folder and a file name ("\\" on Windows).
    static const char kSeparator;

private:
    bool make();

    std::string path_;
    std::set<std::string> files_;
};
