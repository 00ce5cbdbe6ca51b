// Goods records of the upload suites, on every platform: what the host
// gives for record number i, and the text a terminal stores for it.
#pragma once

#include <cstdio>
#include <string>

#include "UploadRecord.h"

namespace uploadtest {

// Goods record number i: barcode 13 digits, name, price, quantity.
inline UploadRecord::GoodsValues goodsRecord(int i) {
    UploadRecord::GoodsValues v;
    char code[32];
    std::snprintf(code, sizeof code, "46%011d", i);
    v[UploadRecord::BarCode] = code;
    v[UploadRecord::Name] = "Item " + std::to_string(i);
    v[UploadRecord::Price] = std::to_string(i % 1000) + ".50";
    v[UploadRecord::Quantity] = std::to_string(i % 97);
    return v;
}

// The record text the terminal stores for goodsRecord(i) (fixed layout, no resize).
inline std::string storedRecord(int i, const std::string& delimiter = ";") {
    const UploadRecord::GoodsValues v = goodsRecord(i);
    return v[0] + delimiter + v[1] + delimiter + v[6] + delimiter + v[7];
}

}  // namespace uploadtest
