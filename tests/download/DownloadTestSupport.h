// Shared pieces of the download suites: the table XML read back with a real
// XML parser, the value a terminal text must become in it, sample records
// with the characters that matter, and a temporary folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "DBFCreator.h"
#include "SimTerminal.h"
#include "StringConvert.h"

namespace dltest {

// One Record element: attribute name -> value (UTF-8, entities resolved).
using XmlRecord = std::map<std::string, std::string>;

// The table XML parsed by rapidxml: exactly one Table root holding nothing
// but empty Record elements. Throws on malformed XML.
inline std::vector<XmlRecord> parseTable(const std::string& xml) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    EXPECT_EQ(xml.compare(0, declaration.size(), declaration), 0) << xml.substr(0, 60);
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> doc;
    doc.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
    const rapidxml::xml_node<>* root = doc.first_node();
    if (root == nullptr || std::string(root->name()) != "Table") throw std::runtime_error("no Table root");
    EXPECT_EQ(root->next_sibling(), nullptr);
    EXPECT_EQ(root->first_attribute(), nullptr);
    std::vector<XmlRecord> records;
    for (const rapidxml::xml_node<>* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
        EXPECT_EQ(node->type(), rapidxml::node_element);
        EXPECT_EQ(std::string(node->name()), "Record");
        EXPECT_EQ(node->first_node(), nullptr);
        XmlRecord record;
        for (const rapidxml::xml_attribute<>* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
            const bool fresh = record.emplace(std::string(a->name(), a->name_size()),
                                              std::string(a->value(), a->value_size()))
                                   .second;
            EXPECT_TRUE(fresh) << "attribute twice: " << a->name();
        }
        records.push_back(record);
    }
    return records;
}

// What a terminal field (Windows-1251) becomes as an attribute value once an
// XML reader has read it: trailing blanks gone, every byte decoded from the
// code page, control bytes other than tab, LF and CR (and the unassigned 0x98)
// as U+FFFD.
inline std::string expectedValue(std::string_view terminalText) {
    while (!terminalText.empty() && terminalText.back() == ' ') terminalText.remove_suffix(1);
    std::wstring wide = StringConvert::Cp1251ToUnicode(std::string(terminalText));
    for (wchar_t& c : wide) {
        if (static_cast<unsigned>(c) < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') c = 0xFFFD;
    }
    return StringConvert::UnicodeToUtf8(wide);
}

// Windows-1251 bytes of a text written here in UTF-8.
inline std::string cp1251(const std::wstring& text) { return StringConvert::UnicodeToAnsi(text); }

inline std::vector<std::string> splitAt(const std::string& record, char delimiter) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(record);
    while (std::getline(in, field, delimiter)) fields.push_back(field);
    return fields;
}

// Database records (barcode;name;price;quantity) with quotes, ampersands,
// angle brackets, apostrophes, Cyrillic, a tab, a control byte, trailing
// blanks and no empty field (so they read back the same on every road).
inline std::vector<std::string> sampleDatabase() {
    return {
        "4600000000011;" + cp1251(L"Молоко \"Весёлый молочник\" & <сливки>") + ";12.50;3",
        "2000000000022;Tab\there 'q' \x01" "ctl;7;10",
        "29000001;" + cp1251(L"Ёжик ЁЖИК ёжик №5") + ";0.99;1   ",
        "AB&<>\"';" + cp1251(L"Код с символами") + ";1;2",
    };
}
// Document records (barcode;quantity).
inline std::vector<std::string> sampleDocument() {
    return {
        "4600000000011;3",
        cp1251(L"ШК\"Ф&<1>") + ";" + cp1251(L"пять"),
        "2000000000022   ;10   ",
    };
}

// A folder under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/tam_download_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static void removeTree(const std::string& path) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string child = path + "/" + name;
                struct stat st {};
                if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removeTree(child);
                else ::unlink(child.c_str());
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    }
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// An SD-DBF record file of these records, each filled with blanks to the
// record length, as the driver's builder writes it.
inline std::string cardRecordFile(const std::vector<std::string>& records, unsigned recordLength) {
    DBFCreator creator("DBF01");
    EXPECT_EQ(creator.createDBF(recordLength), 0);
    for (std::string r : records) {
        r.resize(recordLength, ' ');
        EXPECT_EQ(creator.addMember(r.data(), r.size()), 1);
    }
    const DBFImage& image = creator.recordImage();
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

using sim::joinLines;

}  // namespace dltest
