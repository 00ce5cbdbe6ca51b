// One goods record of the older driver: eight values, each a wide text or
// absent, in this slot order:
//
//   slot  goods attribute                generic attribute
//   0     BarCode                        Field1
//   1     Name                           Field2
//   2     UnitOfMeasurement              Field3
//   3     CharacteristicOfNomenclature   Field4
//   4     SeriesOfNomenclature           Field5
//   5     Quality                        Field6
//   6     Price                          Field7
//   7     Quantity                       Field8
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TableElement {
public:
    static constexpr int kFieldCount = 8;

    // All eight values absent; `generic` makes the writer use Field1..Field8.
    explicit TableElement(bool generic = false) : generic_(generic) {}

    // Slot 0..7: stores the text and returns true; any other slot: false.
    bool setField(int index, const std::wstring& text);
    bool setField(int index, std::wstring&& text);
    // The value of slot 0..7; nullptr when absent or for any other slot.
    const std::wstring* getField(int index) const;

    const std::wstring* getBarcode() const { return getField(0); }
    const std::wstring* getName() const { return getField(1); }
    const std::wstring* getUnits() const { return getField(2); }
    const std::wstring* getNomenclatureChar() const { return getField(3); }
    const std::wstring* getNomenclatureSeries() const { return getField(4); }
    const std::wstring* getQuality() const { return getField(5); }
    const std::wstring* getPrice() const { return getField(6); }
    const std::wstring* getQuantity() const { return getField(7); }

    bool isGeneric() const { return generic_; }
    // True when at least one value is present and not empty.
    bool hasValue() const;

    // Replaces `out` with the element's line of table XML:
    //   <Record BarCode="..." Name="..." ... Quantity="..."/>
    // all eight attributes in slot order, an absent value written as empty,
    // every value escaped for an XML attribute; an empty text when no value
    // is present and non-empty. Returns `out`.
    std::wstring& getTableString(std::wstring& out) const;
    // Appends the same line (without the leading tab and the line end).
    void appendTableString(std::wstring& out) const;

    // The attribute name of a slot (goods or generic).
    static const wchar_t* goodsName(int index);
    static const wchar_t* genericName(int index);

private:
    std::array<std::wstring, kFieldCount> values_;
    std::uint8_t present_ = 0;  // bit i: slot i holds a value
    bool generic_ = false;
};
