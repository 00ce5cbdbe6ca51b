// Arbitrary texts through the checks that the lookup, settings and exchange
// pages run on every change of a box: every position they name lies inside
// the text, the boxes' own rewrites come to rest, and a stored field never
// grows past its width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ExchangeRules.h"
#include "SettingsRules.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkPosition(int position, std::string_view text) {
    check(position == -1 || (position >= 0 && static_cast<std::size_t>(position) < text.size()));
}

// A box edit applied until the box is quiet, as the dialogs' change
// notifications do; each rewrite removes a character or adds the one separator.
void settle(daskor::BoxEdit (*edit)(std::string_view), std::string text) {
    for (int round = 0; round < 600; ++round) {
        const daskor::BoxEdit e = edit(text);
        if (!e.rewrite)
            return;
        check(e.caret <= e.text.size());
        check(e.text != text);
        text = e.text;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (int textClass = -1; textClass <= 7; ++textClass)
        checkPosition(daskor::FindBadFieldChar(textClass, text), text);
    const int ipv4 = daskor::FindBadIPv4Char(text);
    checkPosition(ipv4, text);
    if (daskor::ParseIPv4Text(text))
        check(ipv4 == -1 && text.size() >= 7 && text.size() <= 15);
    unsigned port = 0;
    if (daskor::ParseServerPort(text, port))
        check(port <= 65535);

    if (size <= 300) {
        settle([](std::string_view t) { return daskor::EditFolderPath('0', t); }, std::string(text));
        settle([](std::string_view t) { return daskor::EditFolderPath('1', t); }, std::string(text));
        settle([](std::string_view t) { return daskor::EditFolderPath('2', t); }, std::string(text));
        settle(daskor::EditFtpHost, std::string(text));
        settle(daskor::EditLogin, std::string(text));
        settle(daskor::EditSambaDomain, std::string(text));
    }

    std::uint8_t field[40];
    std::memset(field, 0xAB, sizeof field);
    daskor::StoreFieldText(field, 20, text);
    for (std::size_t i = 20; i < sizeof field; ++i)
        check(field[i] == 0xAB);

    // The mask check: removing what it names comes to rest.
    std::string name(text.substr(0, 200));
    for (int round = 0;; ++round) {
        check(round <= 201);
        std::size_t position = 0;
        const int result = daskor::CheckFileNameMask(name, position);
        check(result >= daskor::kMaskOk && result <= daskor::kMaskBadChar);
        if (result != daskor::kMaskRunTooLong && result != daskor::kMaskBadChar)
            break;
        check(position < name.size());
        name.erase(position, 1);
    }
    const int password = daskor::CheckTaskPassword(text);
    check(password == 1 || password == -1 || password == -2);

    const daskor::NumberBox box = daskor::ReadNumberBox(text, 255, 0);
    check(box.value <= 255);
    if (box.rewrite) {
        const daskor::NumberBox again = daskor::ReadNumberBox(box.text, 255, 0);
        check(again.value == box.value && !again.rewrite);
    }
    return 0;
}
