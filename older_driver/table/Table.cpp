/*
 * Turns goods XML into a queue of records and writes the queue back as table XML. Both parse
 * methods copy their input into a zero-terminated buffer, which parseBuffer lets the parser decode
 * in place; a walk over the resulting tree then copies the attributes of each Record into a
 * TableElement. Names and values from the parser carry no terminator, so they are handled by
 * pointer and size. On the way out, createTable has each element write its own line.
 */
#include "Table.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <rapidxml.hpp>

#include "StringConvert.h"
#include "XmlEscape.h"
#include "XmlNesting.h"

namespace {

// The position in these three arrays is the slot number, so they must change together and in step
// with the getters of TableElement. The wide names serve writing, the UTF-8 ones matching during a
// parse.
const wchar_t* const kGoodsNames[TableElement::kFieldCount] = {
    L"BarCode", L"Name", L"UnitOfMeasurement", L"CharacteristicOfNomenclature",
    L"SeriesOfNomenclature", L"Quality", L"Price", L"Quantity"};
const wchar_t* const kGenericNames[TableElement::kFieldCount] = {L"Field1", L"Field2", L"Field3", L"Field4",
                                                                  L"Field5", L"Field6", L"Field7", L"Field8"};
const char* const kGoodsNamesUtf8[TableElement::kFieldCount] = {
    "BarCode", "Name", "UnitOfMeasurement", "CharacteristicOfNomenclature",
    "SeriesOfNomenclature", "Quality", "Price", "Quantity"};

// The slot of a goods attribute name; -1 for any other name.
int slotOf(const char* name, std::size_t size) {
    for (int i = 0; i < TableElement::kFieldCount; ++i) {
        const char* candidate = kGoodsNamesUtf8[i];
        // Equal lengths are checked first because the parsed name has no terminator; memcmp then
        // stays within both texts, and Price2 does not pass for Price.
        if (std::strlen(candidate) == size && std::memcmp(candidate, name, size) == 0)
            return i;
    }
    return -1;
}

void appendWide(std::wstring& out, std::uint32_t cp) {
#if WCHAR_MAX <= 0xFFFF
    // With a 16-bit wchar_t, a code point above U+FFFF becomes a surrogate pair. For U+1F600 the
    // remainder is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give
    // 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        return;
    }
#endif
    out.push_back(static_cast<wchar_t>(cp));
}

// A decoded attribute value (UTF-8) as wide text. The parser's output is
// UTF-8 except where a character reference named a surrogate; such bytes,
// and any other byte that starts no complete sequence, become U+FFFD.
std::wstring utf8ToWide(const char* text, std::size_t size) {
    std::wstring out;
    // One unit per byte is an upper bound: a four-byte sequence gives at most two units, a shorter
    // one or a bad byte gives one.
    out.reserve(size);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        // The lead byte tells how many bytes follow and which of its bits count. For D0 9F, extra
        // is 1 and cp starts as 0x10; the next byte adds 0x1F, giving 0x41F. A stray continuation
        // byte (0x80 to 0xBF) gets extra 0 and is refused below.
        std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        std::uint32_t cp = b & (extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : 0x1Fu);
        bool ok = extra > 0 && b <= 0xF4 && i + extra < size;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3Fu);
        }
        // Only one byte is skipped after a failure, so a valid character right behind a broken
        // sequence is still read. A surrogate written as three bytes therefore comes out as three
        // U+FFFD.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        appendWide(out, cp);
        i += extra + 1;
    }
    return out;
}

void readRecord(const rapidxml::xml_node<char>& node, TableElement& element) {
    for (const rapidxml::xml_attribute<char>* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        const int slot = slotOf(a->name(), a->name_size());
        // Presence decides, not content: a first attribute with an empty value still keeps a later
        // repeat out.
        if (slot < 0 || element.getField(slot) != nullptr)
            continue;  // another attribute, or a repeated one (the first counts)
        element.setField(slot, utf8ToWide(a->value(), a->value_size()));
    }
}

}  // namespace

// ---- TableElement ----

bool TableElement::setField(int index, const std::wstring& text) {
    if (index < 0 || index >= kFieldCount)
        return false;
    values_[static_cast<std::size_t>(index)] = text;
    // An empty text counts as present too. The bit, not the string, is what getField goes by.
    present_ = static_cast<std::uint8_t>(present_ | (1u << index));
    return true;
}

// A refused index returns before the move, so the caller's text is still intact.
bool TableElement::setField(int index, std::wstring&& text) {
    if (index < 0 || index >= kFieldCount)
        return false;
    values_[static_cast<std::size_t>(index)] = std::move(text);
    present_ = static_cast<std::uint8_t>(present_ | (1u << index));
    return true;
}

const std::wstring* TableElement::getField(int index) const {
    if (index < 0 || index >= kFieldCount || (present_ & (1u << index)) == 0)
        return nullptr;
    return &values_[static_cast<std::size_t>(index)];
}

bool TableElement::hasValue() const {
    // Empty values do not count, so a record whose attributes are all empty stays in the table but
    // gets no line from createTable.
    for (int i = 0; i < kFieldCount; ++i) {
        if (const std::wstring* v = getField(i); v != nullptr && !v->empty())
            return true;
    }
    return false;
}

const wchar_t* TableElement::goodsName(int index) {
    return index >= 0 && index < kFieldCount ? kGoodsNames[index] : L"";
}

const wchar_t* TableElement::genericName(int index) {
    return index >= 0 && index < kFieldCount ? kGenericNames[index] : L"";
}

// Does not check for an empty record: both callers ask hasValue first, otherwise a line of eight
// empty attributes would be written.
void TableElement::appendTableString(std::wstring& out) const {
    out += L"<Record";
    for (int i = 0; i < kFieldCount; ++i) {
        out += L' ';
        out += generic_ ? kGenericNames[i] : kGoodsNames[i];
        out += L"=\"";
        if (const std::wstring* v = getField(i))
            appendXmlAttributeValue(out, *v);
        out += L'"';
    }
    out += L"/>";
}

std::wstring& TableElement::getTableString(std::wstring& out) const {
    out.clear();
    if (hasValue())
        appendTableString(out);
    return out;
}

// ---- Table ----

bool Table::parseTable(const std::wstring& text) {
    std::vector<char> buffer;
    try {
        // The conversion may throw std::range_error; catching it here gives the caller the same
        // false as malformed XML does.
        const std::string utf8 = StringConvert::UnicodeToUtf8(text);
        buffer.reserve(utf8.size() + 1);
        buffer.assign(utf8.begin(), utf8.end());
    } catch (const std::range_error&) {
        return false;  // a value beyond Unicode: not a text
    }
    buffer.push_back(0);
    return parseBuffer(buffer);
}

bool Table::parseTableUtf8(std::string_view text) {
    std::vector<char> buffer;
    buffer.reserve(text.size() + 1);
    buffer.assign(text.begin(), text.end());
    buffer.push_back(0);
    return parseBuffer(buffer);
}

// Relies on the zero that both callers append, and changes the buffer while decoding. The nodes
// point into it, so the records take copies of their texts before it goes away.
bool Table::parseBuffer(std::vector<char>& buffer) {
    // The parser descends one call per element: a document nested deeper
    // than any goods table is refused before it could exhaust the stack.
    if (FindElementBeyondDepth(std::string_view(buffer.data(), buffer.size()), kGoodsXmlMaxDepth))
        return false;
    rapidxml::xml_document<char> document;
    try {
        // In place: the buffer ends with a zero.
        document.parse<rapidxml::parse_no_data_nodes | rapidxml::parse_no_string_terminators>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        return false;
    }

    // Records are gathered aside and joined to elements_ after the walk, so an exception during
    // it, such as a failed allocation, adds nothing from a half-read document.
    std::vector<std::unique_ptr<TableElement>> found;
    // Every element in document order (depth first, parents before children).
    const rapidxml::xml_node<char>* node = document.first_node();
    while (node != nullptr) {
        // The size test comes first because the name has no terminator. A Record inside another
        // Record counts as well, since the walk goes on into its children.
        if (node->type() == rapidxml::node_element && node->name_size() == 6 &&
            std::memcmp(node->name(), "Record", 6) == 0) {
            auto element = std::make_unique<TableElement>(false);
            readRecord(*node, *element);
            found.push_back(std::move(element));
        }
        if (const rapidxml::xml_node<char>* child = node->first_node()) {
            node = child;
            continue;
        }
        // At a node without children or a next sibling, climbs until an ancestor has a sibling.
        // After the last Record of a Table that is the only root, it climbs to Table, finds the
        // document above it and ends the walk with nullptr.
        while (node != nullptr && node->next_sibling() == nullptr)
            node = node->parent() == &document ? nullptr : node->parent();
        if (node != nullptr)
            node = node->next_sibling();
    }
    for (auto& element : found)
        elements_.push_back(std::move(element));
    return true;
}

void Table::createTable(std::wstring& out) const {
    out.clear();
    out += L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    for (const auto& element : elements_) {
        if (!element->hasValue())
            continue;
        out += L'\t';
        element->appendTableString(out);
        out += L'\n';
    }
    out += L"</Table>";
}

// Dropping a null pointer keeps elements_ free of null entries, which createTable and at() rely on
// when they dereference without a check.
void Table::addElement(std::unique_ptr<TableElement> element) {
    if (element)
        elements_.push_back(std::move(element));
}

std::unique_ptr<TableElement> Table::getElement() {
    if (elements_.empty())
        return nullptr;
    // The pointer has to be moved out before pop_front, which would otherwise delete the element
    // along with its place in the queue.
    std::unique_ptr<TableElement> first = std::move(elements_.front());
    elements_.pop_front();
    return first;
}
