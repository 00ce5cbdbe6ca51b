/*
 * Checks the value type that carries parameters and results between the host and the add-in, in
 * both directions. Host records go in through extractVariant and are read with the exact type
 * getValue asks for; contents go out through packVariant into a record whose text or bytes sit in
 * a block taken from a MemoryLedger. The ledger stands in for the host's memory: it reports block
 * sizes, can refuse to allocate, and shows at the end whether each block was given back. Between
 * the two directions come the rules for copying, assigning and detecting replaced parameters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "HostObjects.h"
#include "Variant.h"

using testhost::HostRecords;
using testhost::HostValue;
using testhost::MemoryLedger;

namespace {

Variant extracted(const HostValue& value) {
    HostRecords records({value});
    // The records die when this returns while the Variant lives on, so its text must not point
    // into the record.
    return Variant(extractVariant(&records[0]));
}

// Packs a Variant into a zeroed record, reads it back and frees the block.
HostValue packed(const Variant& value, MemoryLedger& ledger, std::size_t* blockSize = nullptr) {
    BaseNativeAPI::tVariant record;
    // Packing a Variant without content writes nothing, so the record has to hold defined bytes
    // before the call.
    std::memset(&record, 0, sizeof record);
    packVariant(value, &record, &ledger);
    // Read while the block is still allocated: text and bytes are reached through the record's
    // pointer, which is dead after releaseRecord.
    HostValue out = HostValue::read(record);
    if (blockSize != nullptr) {
        // Wide text keeps its pointer in wstrVal, byte strings and blobs in strVal. For numbers
        // neither pointer means anything, so a caller passes blockSize only with text or binary
        // values.
        const void* block = record.vt == BaseNativeAPI::VTYPE_PWSTR ? static_cast<const void*>(record.wstrVal.pwstrVal)
                                                                     : static_cast<const void*>(record.strVal.pstrVal);
        *blockSize = ledger.sizeOf(block);
    }
    testhost::releaseRecord(record, ledger);
    return out;
}

}  // namespace

TEST(Variant, GetValueNeverConverts) {
    // The braces on u matter: with parentheses, u(Undefined()) would declare a function instead of
    // a variable.
    const Variant l(42L), d(1.5), b(true), w(L"text"), s(std::string("bytes")), u{Undefined()};
    EXPECT_EQ(l.getValue<long>(), 42L);
    EXPECT_EQ(d.getValue<double>(), 1.5);
    EXPECT_TRUE(b.getValue<bool>());
    EXPECT_EQ(w.getValue<std::wstring>(), L"text");
    EXPECT_EQ(s.getValue<std::string>(), "bytes");
    EXPECT_NO_THROW(u.getValue<Undefined>());

    // The stored type must match exactly; even long to double, which C++ does implicitly, is
    // refused.
    EXPECT_THROW(l.getValue<double>(), Variant::BadCast);
    EXPECT_THROW(d.getValue<long>(), Variant::BadCast);
    EXPECT_THROW(b.getValue<long>(), Variant::BadCast);
    EXPECT_THROW(s.getValue<std::wstring>(), Variant::BadCast);
    EXPECT_THROW(u.getValue<std::wstring>(), Variant::BadCast);
    EXPECT_THROW(Variant().getValue<long>(), Variant::BadCast);
    try {
        d.getValue<long>();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Bad cast. Check arguments type!");
    }
    // A literal is text, never a bool; an int literal is a long.
    EXPECT_TRUE(Variant(L"x").holds<std::wstring>());
    // In C++ a char pointer converts to bool more readily than to std::string, so a constructor
    // set without a case for literals would store true here.
    EXPECT_TRUE(Variant("x").holds<std::string>());
    EXPECT_TRUE(Variant(5).holds<long>());
    // A Variant without content is a different state from one that holds Undefined.
    EXPECT_FALSE(Variant().holds<Undefined>());
}

TEST(Variant, CopiesCloneAndAssignmentReplacesContent) {
    Variant a(L"abc");
    Variant b(a);
    EXPECT_NE(a.content(), b.content());
    EXPECT_EQ(b.getValue<std::wstring>(), L"abc");

    // Kept only to compare addresses; the assignment below replaces that content, so it must not
    // be dereferenced afterwards.
    const Variant::Content* before = a.content();
    a = std::wstring(L"abc");  // the same value still makes a new content
    EXPECT_NE(a.content(), before);
    EXPECT_EQ(a.getValue<std::wstring>(), L"abc");
    a = 7L;
    EXPECT_EQ(a.getValue<long>(), 7L);
}

TEST(VariantParameters, OnlyReplacedParametersCountAsChanged) {
    VariantParameters params({Variant(1L), Variant(L"in"), Variant(true)});
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[1].getValue<std::wstring>(), L"in");  // reading changes nothing
    // Change is judged by the content being replaced, not by comparing values, so writing 1 over 1
    // still counts.
    params[0] = params[0].getValue<long>();               // same value, new content
    params[2] = false;
    EXPECT_TRUE(params.changed(0));
    EXPECT_FALSE(params.changed(1));
    EXPECT_TRUE(params.changed(2));
}

TEST(ExtractVariant, HostTypesToContents) {
    EXPECT_EQ(extracted(HostValue::i2(-2)).getValue<long>(), -2L);
    EXPECT_EQ(extracted(HostValue::i4(-100000)).getValue<long>(), -100000L);
    // 200 lies above 127, so reading the byte as signed would give -56.
    EXPECT_EQ(extracted(HostValue::ui1(200)).getValue<long>(), 200L);
    EXPECT_EQ(extracted(HostValue::r4(1.5f)).getValue<double>(), 1.5);
    EXPECT_EQ(extracted(HostValue::r8(-2.25)).getValue<double>(), -2.25);
    EXPECT_TRUE(extracted(HostValue::boolean(true)).getValue<bool>());
    EXPECT_TRUE(extracted(HostValue::empty()).holds<Undefined>());
    EXPECT_TRUE(extracted(HostValue::error()).holds<Undefined>());
    EXPECT_EQ(extracted(HostValue::string(u"")).getValue<std::wstring>(), L"");
    EXPECT_EQ(extracted(HostValue::string(u"Привет")).getValue<std::wstring>(), L"Привет");
    // The length 3 is passed explicitly because a plain literal would end at the zero; the
    // record's length, not a terminator, decides where the text stops.
    EXPECT_EQ(extracted(HostValue::string(std::u16string(u"a\0b", 3))).getValue<std::wstring>(),
              std::wstring(L"a\0b", 3));
}

TEST(Variant, TypeTests) {
    struct Case {
        Variant value;
        bool wstring, integer, undefined;
    };
    const Case cases[] = {
        {Variant(L"text"), true, false, false},
        {Variant(std::wstring()), true, false, false},
        {Variant(std::string("bytes")), false, false, false},
        {Variant(7L), false, true, false},
        {Variant(7.0), false, false, false},
        {Variant(true), false, false, false},
        {Variant(Undefined()), false, false, true},
        {Variant(), false, false, false},  // no content: neither of the three
        // An omitted optional parameter (the host's error value) and an empty one.
        {extracted(HostValue::error()), false, false, true},
        {extracted(HostValue::empty()), false, false, true},
        {extracted(HostValue::i2(3)), false, true, false},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].value.isWString(), cases[i].wstring) << i;
        EXPECT_EQ(cases[i].value.isLong(), cases[i].integer) << i;
        EXPECT_EQ(cases[i].value.isUndefined(), cases[i].undefined) << i;
    }
}

TEST(ExtractVariant, RefusesOtherTypes) {
    // The type alone decides: the 8-byte integer is refused although 5 would fit a long.
    const HostValue refused[] = {HostValue::date(45000.5), HostValue::byteString("abc"), HostValue::blob("abc"),
                                 HostValue::i8(5)};
    for (const HostValue& v : refused) {
        try {
            extracted(v);
            FAIL() << "type " << v.type << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "<unsupported variant type>");
        }
    }
    BaseNativeAPI::tVariant nullText;
    std::memset(&nullText, 0, sizeof nullText);
    nullText.vt = BaseNativeAPI::VTYPE_PWSTR;
    // A null pointer with a length of 3 claims text that is not there and throws; with length 0,
    // below, it is simply empty text.
    nullText.wstrVal.wstrLen = 3;
    EXPECT_THROW(extractVariant(&nullText), std::runtime_error);
    nullText.wstrVal.wstrLen = 0;
    EXPECT_EQ(Variant(extractVariant(&nullText)).getValue<std::wstring>(), L"");
}

TEST(PackVariant, ContentsToHostRecords) {
    MemoryLedger ledger;
    EXPECT_EQ(packed(Variant(7L), ledger), HostValue::i4(7));
    EXPECT_EQ(packed(Variant(-7L), ledger), HostValue::i4(-7));
#if LONG_MAX > 0x7FFFFFFFL
    // 4294967297 is 2^32 + 1; the host integer has 32 bits, so only the low part, 1, survives. The
    // case needs a long wider than 32 bits.
    EXPECT_EQ(packed(Variant(4294967297L), ledger), HostValue::i4(1));
#endif
    EXPECT_EQ(packed(Variant(2.5), ledger), HostValue::r8(2.5));
    EXPECT_EQ(packed(Variant(true), ledger), HostValue::boolean(true));
    EXPECT_EQ(packed(Variant(Undefined()), ledger), HostValue::empty());

    std::size_t size = 0;
    EXPECT_EQ(packed(Variant(L"Тесты"), ledger, &size), HostValue::string(u"Тесты"));
    // Five letters and a terminator, two bytes each: 6 * 2 = 12. Empty text still takes a block of
    // 2 for its terminator.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(packed(Variant(L""), ledger, &size), HostValue::string(u""));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(packed(Variant(std::string("<xml/>")), ledger, &size), HostValue::byteString("<xml/>"));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(packed(Variant(BinaryData{{1, 2, 0, 3}}), ledger, &size), HostValue::blob(std::string("\1\2\0\3", 4)));
    // Four bytes of data and one more, as for byte strings; the zero inside the data does not
    // shorten it.
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(ledger.clean()) << ledger.report();
}

TEST(PackVariant, TerminatorsAreWritten) {
    MemoryLedger ledger;  // fills new blocks with 0xCD
    BaseNativeAPI::tVariant record;
    std::memset(&record, 0, sizeof record);
    packVariant(Variant(L"ab"), &record, &ledger);
    // Index 2 is just past the two characters; given the fill, a zero there can only have been
    // written by packVariant.
    EXPECT_EQ(record.wstrVal.pwstrVal[2], 0);
    testhost::releaseRecord(record, ledger);
    packVariant(Variant(std::string("ab")), &record, &ledger);
    EXPECT_EQ(record.strVal.pstrVal[2], 0);
    testhost::releaseRecord(record, ledger);
    EXPECT_TRUE(ledger.clean()) << ledger.report();
}

TEST(PackVariant, RefusedMemoryLeavesTheRecord) {
    MemoryLedger ledger;
    ledger.refuse(true);
    BaseNativeAPI::tVariant record;
    std::memset(&record, 0, sizeof record);
    record.vt = BaseNativeAPI::VTYPE_I4;
    // A recognisable value: if packing set the type or pointer before it had the memory, the
    // record would no longer read as 99.
    record.lVal = 99;
    EXPECT_THROW(packVariant(Variant(L"text"), &record, &ledger), std::bad_alloc);
    EXPECT_THROW(packVariant(Variant(std::string("b")), &record, &ledger), std::bad_alloc);
    // A missing memory manager is reported in the same way as one that refuses.
    EXPECT_THROW(packVariant(Variant(L"text"), &record, nullptr), std::bad_alloc);
    EXPECT_EQ(HostValue::read(record), HostValue::i4(99));
    // No content: the record stays as it was.
    packVariant(Variant(), &record, &ledger);
    EXPECT_EQ(HostValue::read(record), HostValue::i4(99));
    EXPECT_TRUE(ledger.clean());
}
