/*
 * Checks JsonDocument, the path parser beneath it and the number printer. Most tests parse a text
 * or build a document with setValue, then address members by path and compare the result as plain
 * or as JSON text. Reading is lenient about paths, where a missing or malformed one gives an empty
 * text, and strict about the JSON itself. The remaining tests cover the limits: bytes that are not
 * UTF-8, very deep nesting, and copies that must outlive the memory their source was parsed into.
 */
#include "text/json_document.h"

#include "text/json_path.h"
#include "text/text_util.h"

#include <gtest/gtest.h>
#include <boost/json/monotonic_resource.hpp>

#include <cstring>

#include <string>
#include <vector>

namespace velmora {
namespace {

// getText gives a string's characters and getJsonText gives it as JSON, with quotes. Passing true
// to getText asks for the JSON form too.
TEST(JsonDocument, ServiceAnswerReads) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"code":0,"msg":"ok"})"));
    EXPECT_EQ(doc.getText("msg"), "ok");
    EXPECT_EQ(doc.getJsonText("msg"), "\"ok\"");
    EXPECT_EQ(doc.getText("msg", true), "\"ok\"");
    EXPECT_EQ(doc.getObject("code").toJsonText(), "0");
    EXPECT_EQ(doc.getText("data.userId"), "");  // through a missing member: no error
    EXPECT_EQ(doc.getJsonText("data.userId"), "");
    EXPECT_FALSE(doc.getObject("data.userId").hasValue());
}

// A text of just "null" counts as a failure as well, like trailing content in "1 2". Callers that
// skip the result of parse still get a defined code, since the empty text reads as 0.
TEST(JsonDocument, FailedParseLeavesNoValueAndCodeReadsZero) {
    for (const char* text : {"", "null", "{\"code\":", "{'code':1}", "{code:1}", "[1,]", "1 2"}) {
        SCOPED_TRACE(text);
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(text));
        EXPECT_FALSE(doc.hasValue());
        EXPECT_EQ(doc.toJsonText(), "");
        EXPECT_EQ(doc.getObject("code").toJsonText(), "");
        EXPECT_EQ(leadingInteger(doc.getObject("code").toJsonText()), 0);
    }
}

TEST(JsonDocument, PathForms) {
    JsonDocument doc;
    // "a.b" exists both as one dotted name and as b inside a, so a path that splits or joins
    // wrongly finds the other value instead of nothing.
    ASSERT_TRUE(doc.parse(R"({"data":{"a.b":"dotted","a":{"b":"nested"},"list":[10,{"name":"x"}],)"
                          R"("it's":1,"say \"hi\"":2,"0":"zero"},)"
                          R"("sl":{"2-5":{"cd":"12"}},"n":null,"s":"text"})"));
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"data['a.b']", "\"dotted\""},
        {"data[\"a.b\"]", "\"dotted\""},
        {"data.a.b", "\"nested\""},
        {"data['a']['b']", "\"nested\""},
        {"sl['2-5']", R"({"cd":"12"})"},
        {"sl['2-5'].cd", "\"12\""},
        {"data.list[1].name", "\"x\""},
        {"data.list['1'].name", "\"x\""},  // a quoted index still addresses the element
        {"data.list[ 0 ]", "10"},
        {"data[0]", "\"zero\""},  // an index on an object is a member name
        {"data['it\\'s']", "1"},
        {"data[\"say \\\"hi\\\"\"]", "2"},
        // Missing, null, malformed: all read as nothing.
        {"data.list[2]", ""},
        {"data.list['01']", ""},  // the key "01" is not an index
        {"n", ""},
        {"n.x", ""},
        {"data.", ""},
        {"data..a", ""},
        {"data['a.b'", ""},
        {"data['a.b]", ""},
        {"data[a]", ""},
        {"data[-1]", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.getJsonText(c.path), c.expected);
    }
}

TEST(JsonDocument, RootArrayWithLeadingBracket) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"([{"id":7},"b"])"));
    EXPECT_EQ(doc.getText("[0].id"), "7");
    EXPECT_EQ(doc.getText("[1]"), "b");
    EXPECT_EQ(doc.getText("[2]"), "");
}

// The text follows the value, not its spelling in the source: 2.50 gives "2.5" and 406.0 gives
// "406". The largest unsigned and smallest signed 64-bit integers must keep every digit. Held as a
// double, 18446744073709551615 would be rounded and print as 18446744073709552000.
TEST(JsonDocument, NumberTexts) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":2.5,"b":406,"c":-40,"d":2.50,"e":1e21,"f":1e20,"g":0.1,)"
                          R"("h":1E-7,"i":0.000001,"j":18446744073709551615,)"
                          R"("k":-9223372036854775808,"l":406.0,"m":-0.0,"n":1.5e300})"));
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"a", "2.5"},
        {"b", "406"},
        {"c", "-40"},
        {"d", "2.5"},
        {"e", "1e+21"},
        {"f", "100000000000000000000"},
        {"g", "0.1"},
        {"h", "1e-7"},
        {"i", "0.000001"},
        {"j", "18446744073709551615"},
        {"k", "-9223372036854775808"},
        {"l", "406"},
        {"m", "0"},
        {"n", "1.5e+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(doc.getText(c.path), c.expected);
        EXPECT_EQ(doc.getObject(c.path).toJsonText(), c.expected);
    }
}

TEST(JsNumberText, PrintsLikeJavaScript) {
    // JavaScript prints the shortest digits that read back as the same double, hence the 17 digits
    // for 0.1 + 0.2. It switches to an exponent from 1e21 upwards and below 1e-6, and drops the
    // sign of negative zero.
    const std::pair<double, const char*> cases[] = {
        {0.95 * 150, "142.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1234.5678, "-1234.5678"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {-1.25e-7, "-1.25e-7"},
        {5e-324, "5e-324"},
        {0.0, "0"},
        {-0.0, "0"},
    };
    for (const auto& [number, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(jsNumberText(number), expected);
    }
}

TEST(JsonDocument, ToJsonTextIsCompactKeepsOrderAndEscapes) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(
        "{ \"z\" : 1 , \"a\" : [ true , false , null ] ,\n \"m\" : \"庄\\\"\\\\\\n\\u0001/\" }"));
    EXPECT_EQ(doc.toJsonText(), R"({"z":1,"a":[true,false,null],"m":"庄\"\\\n\u0001/"})");
    EXPECT_EQ(doc.getText("a"), "[true,false,null]");
    EXPECT_EQ(doc.getText("a[0]"), "true");
    EXPECT_EQ(doc.getText("m"), "庄\"\\\n\x01/");
}

// With true as third argument the text is stored as JSON, so "2" becomes the number 2. Without it
// the text becomes a string, whatever it holds. Setting b1 again replaces the value and leaves it
// first in the output.
TEST(JsonDocument, SetValueBuildsBetMessageInOrder) {
    JsonDocument bet;
    bet.setValue("b1", "142.5", true);
    bet.setValue("pokerID", "");
    bet.setValue("roundSerial", "2024061712", true);
    bet.setValue("gameType", "2", true);
    bet.setValue("sid", "ab'c\"d\\e\n");  // any characters are stored as a string
    bet.setValue("action", "bet");
    bet.setValue("b1", "150", true);  // an existing member keeps its place
    EXPECT_EQ(bet.toJsonText(), R"({"b1":150,"pokerID":"","roundSerial":2024061712,)"
                                R"("gameType":2,"sid":"ab'c\"d\\e\n","action":"bet"})");
}

// Member names and string values set from outside text may hold bytes that are not UTF-8; the
// written text is JSON all the same (each such byte as U+FFFD) and reads back.
TEST(JsonDocument, WrittenTextIsValidUtf8WhateverTheValuesHold) {
    // Each byte that is not part of a valid character is replaced on its own, so the cut character
    // \xe5\xba gives two U+FFFD. The literals are split before "b" because b is a hex digit and
    // would be read as part of the \xff escape.
    const struct {
        const char* name;
        std::string bytes;
        std::string written;
    } cases[] = {
        {"stray byte",
         "a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"character cut short", "\xe5\xba", "\uFFFD\uFFFD"},
        {"GBK bytes", "\xd6\xd0", "\uFFFD\uFFFD"},
        {"surrogate in UTF-8", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"valid text stays", "庄\xf0\x9f\x82\xa1", "庄\xf0\x9f\x82\xa1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonDocument doc;
        doc.setValue("v", c.bytes);
        // The quoted bracket form makes the bytes one member name, so the replacement is checked
        // for names as well as for values.
        doc.setValue("['" + c.bytes + "']", "x");
        const std::string text = doc.toJsonText();
        const std::string expected = R"({"v":")" + c.written + R"(",")" + c.written + R"(":"x"})";
        EXPECT_EQ(text, expected);
        JsonDocument again;
        EXPECT_TRUE(again.parse(text)) << "our own reader takes what we wrote";
        EXPECT_EQ(again.toJsonText(), text);
    }
}

TEST(JsonDocument, SetValueAsObjectIsStrictJsonNeverCode) {
    JsonDocument doc;
    doc.setValue("a", "", true);
    doc.setValue("a.list", "[1,{\"x\":2}]", true);
    // The path runs through the array element {"x":2} and adds y to it, which gives {"x":2,"y":3}.
    doc.setValue("a.list[1].y", "3", true);
    doc.setValue("a.list[2]", "4", true);  // one past the end appends
    doc.setValue("a.list[9]", "5", true);  // further out is not stored
    // None of the three texts is JSON, so no member "bad" appears in the result, not even as a
    // string or null.
    doc.setValue("bad", "1+1", true);
    doc.setValue("bad", "alert('x')", true);
    doc.setValue("bad", "{'x':1}", true);
    doc.setValue("missing.child", "1", true);  // the parent must exist
    doc.setValue("a.list[0].x", "1", true);    // a number takes no members
    doc.setValue("data['a.b']", "1", true);
    doc.setValue("a['k.k']", "dotted");
    EXPECT_EQ(doc.toJsonText(), R"({"a":{"list":[1,{"x":2,"y":3},4],"k.k":"dotted"}})");
}

// A single name can start a new object where there is no value. A longer path cannot, because its
// parent would have to exist already.
TEST(JsonDocument, SetValueOnDocumentWithoutValue) {
    JsonDocument doc;
    EXPECT_FALSE(doc.parse("not json"));
    doc.setValue("a.b", "x");  // no root to walk through
    EXPECT_FALSE(doc.hasValue());
    doc.setValue("a", "x");
    EXPECT_EQ(doc.toJsonText(), R"({"a":"x"})");
}

TEST(JsonDocument, GetObjectIsAnIndependentCopyAndClearEmpties) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"data":{"k":1}})"));
    JsonDocument data = doc.getObject("data");
    data.setValue("k", "2", true);
    EXPECT_EQ(data.toJsonText(), R"({"k":2})");
    EXPECT_EQ(doc.getText("data.k"), "1");
    // clear leaves an empty object, as in a new document, and not the state without a value that a
    // failed parse leaves.
    doc.clear();
    EXPECT_TRUE(doc.hasValue());
    EXPECT_EQ(doc.toJsonText(), "{}");
    EXPECT_EQ(JsonDocument().toJsonText(), "{}");
}

// A document read in an arena hands out copies that do not point into the arena: the frame's
// arena is gone when the copies are used.
TEST(JsonDocument, CopiesOfAnArenaDocumentOutliveTheArena) {
    // Declared outside the block, so they are still in use when the arena and its buffer have gone
    // out of scope.
    JsonDocument assigned;
    JsonDocument moveAssigned;
    JsonDocument member;
    std::vector<JsonDocument> kept;
    {
        alignas(16) unsigned char buffer[2048];
        boost::json::monotonic_resource arena(buffer, sizeof buffer);
        JsonDocument document(&arena);
        ASSERT_TRUE(document.parse(R"({"sl":{"2-1":{"st":"betting","rn":"GB1-7"}},"n":[1,2.5]})"));
        document.setValue("added", "a long enough text to need its own allocation");
        // Each way of handing a document on is tried: copy assignment, copy construction, move
        // assignment and move construction. The moves are the risky ones, since taking over the
        // pointers of the source would keep them in the arena.
        assigned = document;
        kept.push_back(document);
        JsonDocument copy(document);
        moveAssigned = std::move(copy);
        kept.push_back(JsonDocument(std::move(document)));
        member = kept.front().getObject("sl['2-1']");
        std::memset(buffer, 0x5A, sizeof buffer);  // what reuse of the stack would leave there
    }
    // A copy that still pointed into the buffer would by now have found 0x5A bytes there instead
    // of its text.
    for (const JsonDocument* doc : {&assigned, &moveAssigned, &kept[0], &kept[1]}) {
        EXPECT_EQ(doc->getText("sl['2-1'].rn"), "GB1-7");
        EXPECT_EQ(doc->getText("n[1]"), "2.5");
        EXPECT_EQ(doc->getText("added"), "a long enough text to need its own allocation");
    }
    EXPECT_EQ(member.toJsonText(), R"({"st":"betting","rn":"GB1-7"})");
}

// A parser that recursed without a limit would run out of stack at 100000 levels. The second parse
// shows that the limit leaves room for 60.
TEST(JsonDocument, DeepNestingIsRefusedNotACrash) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JsonDocument doc;
    EXPECT_FALSE(doc.parse(deep));
    EXPECT_TRUE(doc.parse(std::string(60, '[') + std::string(60, ']')));
}

TEST(JsonPath, SplitsIntoKeys) {
    using Keys = std::vector<std::string>;
    // An index becomes a key like any other, "2" here. Whether it means an element or a member is
    // decided only when the path meets an array or an object.
    EXPECT_EQ(parseJsonPath("data.list[2].name"), (Keys{"data", "list", "2", "name"}));
    EXPECT_EQ(parseJsonPath("sl['2-5']"), (Keys{"sl", "2-5"}));
    EXPECT_EQ(parseJsonPath("[0]"), (Keys{"0"}));
    EXPECT_EQ(parseJsonPath("桌子.名字"), (Keys{"桌子", "名字"}));
    EXPECT_EQ(parseJsonPath("a[\"x\\ty\"]"), (Keys{"a", "x\ty"}));
    EXPECT_FALSE(parseJsonPath("a['\\q']"));  // unknown escape
    EXPECT_FALSE(parseJsonPath("a]"));
    // The index has 23 digits, more than a 64-bit integer holds, and is refused rather than
    // wrapped round to some other element.
    EXPECT_FALSE(parseJsonPath("a[99999999999999999999999]"));
}

}  // namespace
}  // namespace velmora
