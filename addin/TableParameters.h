// Writer of the settings XML that the host turns into the driver's settings
// pages: one element per call, one line each, values written as given.
#pragma once

#include <sstream>
#include <string>

// xmlEscape: for values that come from outside (file names, user texts)
// before they are given to the writer.
#include "XmlEscape.h"

class TableParameters {
public:
    enum TypeValue : int { String = 0, Number = 1, Boolean = 2 };
    enum MasterOperation : int { NoMaster = 0, Equal = 1, NotEqual = 2 };

    TableParameters();  // writes the XML declaration

    void beginSettings();
    void endSettings();
    void beginPage(const std::wstring& caption);
    void endPage();
    void beginGroup(const std::wstring& caption);
    void endGroup();

    // Opening tag of a parameter with a choice list; close with endParameter.
    void beginParameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                        const std::wstring& defaultValue, const std::wstring& masterName = std::wstring(),
                        MasterOperation masterOperation = NoMaster,
                        const std::wstring& masterValue = std::wstring());
    // A parameter without a choice list (self-closing element).
    void simpleParameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                         const std::wstring& defaultValue, const std::wstring& masterName = std::wstring(),
                         MasterOperation masterOperation = NoMaster,
                         const std::wstring& masterValue = std::wstring());
    void parameter(const std::wstring& name, const std::wstring& caption, TypeValue type,
                   const std::wstring& defaultValue, bool selfClosing, const std::wstring& masterName,
                   MasterOperation masterOperation, const std::wstring& masterValue);
    void endParameter();

    void beginChoiceList();
    void choiceListItem(const std::wstring& value, const std::wstring& caption);
    void endChoiceList();

    // The text written so far; the writer may be used further.
    std::wstring getXml() const;

private:
    std::wostringstream xml_;
};
