#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"
#include "UI/CUIParamConverter.h"

namespace qel {
namespace {

using testing::CBindingTree;

TEST(CUIParamConverter, WritesTheRoundedOrPlainValuePlusIncrement) {
    struct Case {
        const char* value;
        const char* incr;
        const char* integer;
        const char* ignoreNegative;
        const char* written;  // "" = nothing written
    };
    const Case cases[] = {
        {"2.5", "0", "true", "false", "3"},     {"-2.5", "0", "true", "false", "-3"},
        {"2.4999", "0", "true", "false", "2"},  {"0", "-1", "true", "true", ""},
        {"1", "-1", "true", "true", "0"},       {"-1.5", "0.25", "false", "true", "-1.25"},
        {"nan", "0", "true", "false", "0"},     {"1e300", "5", "true", "false", "2147483647"},
    };
    for (const Case& c : cases) {
        CBindingTree tree;
        CObject* target = testing::add(tree.ui, "target");
        auto* converter = tree.build<CUIParamConverter>(
            target, "ui:ui-param-converter", "cvt",
            {{"target", "^"}, {"attr", "out"}, {"incr", c.incr}, {"is-integer", c.integer},
             {"is-ignore-negative", c.ignoreNegative}});
        tree.param(converter, "v", {{"is-simple-attr", "true"}, {"shared-attribute-value", c.value}});
        const CAttrValue* out = target->findAttr("out");
        const std::string written = out != nullptr ? target->getAttrString("out").narrowed().narrowText() : "";
        if (written.empty() || std::string(c.written).empty()) {
            EXPECT_EQ(written, c.written) << c.value << " + " << c.incr;
        } else {
            EXPECT_EQ(std::stod(written), std::stod(c.written)) << c.value << " + " << c.incr;
        }
    }
}

TEST(CUIParamConverter, MissingTargetFailsTheChange) {
    CBindingTree tree;
    auto* converter = tree.build<CUIParamConverter>(tree.ui, "ui:ui-param-converter", "cvt", {{"attr", "out"}});
    CObject* out = nullptr;
    const std::string message = testing::takeMessage(
        testing::buildChild(converter, "ui:ui-param", "v", {{"is-simple-attr", "true"}}, &out));
    EXPECT_NE(message.find("cannot be empty"), std::string::npos) << message;
}

}  // namespace
}  // namespace qel
