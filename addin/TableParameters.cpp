/*
 * Builds the settings XML by appending to a single wide stream: the constructor writes the
 * declaration, each later call adds its tag, and getXml hands back the result. No stack of open
 * elements is kept, so the document has the right nesting only if the caller pairs each begin call
 * with its end call in order. Text goes in unescaped, so reserved characters must be replaced
 * beforehand.
 */
#include "TableParameters.h"

namespace {

// The words become attribute text; a value outside the enumeration gives an empty word, not an
// error.
const wchar_t* typeWord(TableParameters::TypeValue type) {
    switch (type) {
    case TableParameters::String:
        return L"String";
    case TableParameters::Number:
        return L"Number";
    case TableParameters::Boolean:
        return L"Boolean";
    }
    return L"";
}

// NoMaster yields an empty word, so a parameter without a master still carries the attribute, with
// nothing in it.
const wchar_t* operationWord(TableParameters::MasterOperation operation) {
    switch (operation) {
    case TableParameters::Equal:
        return L"Equal";
    case TableParameters::NotEqual:
        return L"NotEqual";
    case TableParameters::NoMaster:
        break;
    }
    return L"";
}

}  // namespace

TableParameters::TableParameters() { xml_ << L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void TableParameters::beginSettings() { xml_ << L"<Settings>\n"; }
void TableParameters::endSettings() { xml_ << L"</Settings>\n"; }

void TableParameters::beginPage(const std::wstring& caption) { xml_ << L"<Page Caption=\"" << caption << L"\">\n"; }
void TableParameters::endPage() { xml_ << L"</Page>\n"; }

void TableParameters::beginGroup(const std::wstring& caption) { xml_ << L"<Group Caption=\"" << caption << L"\">\n"; }
void TableParameters::endGroup() { xml_ << L"</Group>\n"; }

void TableParameters::beginParameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                                     const std::wstring& defaultValue, const std::wstring& masterName,
                                     MasterOperation masterOperation, const std::wstring& masterValue) {
    parameter(name, caption, type, defaultValue, false, masterName, masterOperation, masterValue);
}

void TableParameters::simpleParameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                                      const std::wstring& defaultValue, const std::wstring& masterName,
                                      MasterOperation masterOperation, const std::wstring& masterValue) {
    parameter(name, caption, type, defaultValue, true, masterName, masterOperation, masterValue);
}

// Shared by both public forms, which differ only in selfClosing: true ends the element here, false
// leaves it open for a choice list until endParameter. All seven attributes are written even when
// empty. With type Number and the default master arguments, TypeValue is "Number" and the three
// master attributes are empty.
void TableParameters::parameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                                const std::wstring& defaultValue, bool selfClosing, const std::wstring& masterName,
                                MasterOperation masterOperation, const std::wstring& masterValue) {
    xml_ << L"<Parameter Name=\"" << name << L"\" Caption=\"" << caption << L"\" TypeValue=\"" << typeWord(type)
         << L"\" DefaultValue=\"" << defaultValue << L"\" MasterParameterName=\"" << masterName
         << L"\" MasterParameterOperation=\"" << operationWord(masterOperation) << L"\" MasterParameterValue=\""
         << masterValue << (selfClosing ? L"\" />\n" : L"\">\n");
}

void TableParameters::endParameter() { xml_ << L"</Parameter>\n"; }

void TableParameters::beginChoiceList() { xml_ << L"<ChoiceList>\n"; }
// The value lands inside a quoted attribute and the caption in element text, so a raw quote would
// break the former.
void TableParameters::choiceListItem(const std::wstring& value, const std::wstring& caption) {
    xml_ << L"<Item Value=\"" << value << L"\">" << caption << L"</Item>\n";
}
void TableParameters::endChoiceList() { xml_ << L"</ChoiceList>\n"; }

// Returns a copy; elements still open at this point stay unclosed in it.
std::wstring TableParameters::getXml() const { return xml_.str(); }
