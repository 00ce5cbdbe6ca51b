// Goods tables of the older driver's host tests (every platform): the table
// XML as the component writes it, and goods XML portions as the host sends them.
#pragma once

#include <vector>

#include "HostObjects.h"

namespace qvhost {

using testhost::Text;

// Table XML as the component writes it: one line per record with the eight
// goods attributes in their order (values escaped as given).
struct Goods {
    Text barcode, name, unit, characteristic, series, quality, price, quantity;
};
inline Text recordLine(const Goods& g) {
    return u"\t<Record BarCode=\"" + g.barcode + u"\" Name=\"" + g.name + u"\" UnitOfMeasurement=\"" + g.unit +
           u"\" CharacteristicOfNomenclature=\"" + g.characteristic + u"\" SeriesOfNomenclature=\"" + g.series +
           u"\" Quality=\"" + g.quality + u"\" Price=\"" + g.price + u"\" Quantity=\"" + g.quantity + u"\"/>\n";
}
inline Text tableXml(const std::vector<Goods>& records) {
    Text xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    for (const Goods& g : records)
        xml += recordLine(g);
    return xml + u"</Table>";
}

// Attribute values as they stand in the XML (escaped).
inline const std::vector<Goods> kGoods = {
    {u"4601234567890", u"Молоко &quot;Домик в деревне&quot; 3,2%", u"", u"", u"", u"", u"89.90", u"12"},
    {u"4607001234567", u"Хлеб &amp; булка &lt;нарезной&gt;", u"", u"", u"", u"", u"45.50", u"3"},
    {u"2000000000015", u"Сыр &apos;Российский&apos;", u"", u"", u"", u"", u"520.00", u"1.250"},
    {u"4600000000001", u"Вода", u"", u"", u"", u"", u"20", u"100"},
    {u"4600000000002", u"Соль поваренная", u"", u"", u"", u"", u"15.10", u"7"},
};

// Goods XML as the host sends a portion: records from..to of kGoods.
inline Text portion(std::size_t from, std::size_t to) {
    return tableXml(std::vector<Goods>(kGoods.begin() + static_cast<long>(from), kGoods.begin() + static_cast<long>(to)));
}

}  // namespace qvhost
