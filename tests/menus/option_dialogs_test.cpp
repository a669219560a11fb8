// The proxy and domain-list checks that the Proxies dialog and the command line share: values in
// their ASCII form, international names in punycode, refusals leaving an empty value.
#include <gtest/gtest.h>
#include <string>

#include "core/codepages.h"
#include "menus/option_dialogs.h"

namespace norvo {
namespace {

TEST(ProxyFieldCheck, GivesTheAsciiValueOrRefusesWithAnEmptyOne) {
    init_utf8_codepage_index();
    const struct {
        std::string text;
        int result;
        std::string value;
    } cases[] = {
        {"", 0, ""},
        {"proxy.example:8080", 0, "proxy.example:8080"},
        {"user@127.0.0.1:9050", 0, "user@127.0.0.1:9050"},
        // "bücher" in punycode is "bcher-kva".
        {"b\xc3\xbc"
         "cher.example:3128",
         0, "xn--bcher-kva.example:3128"},
        {"a b:80", -1, ""},
        {"host:80\t", -1, ""},
        {std::string(1100, 'a') + ":80", -1, ""},
    };
    for (const auto &c : cases) {
        char output[1024] = "old";
        EXPECT_EQ(parse_proxy_field(utf8_codepage, output, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(std::string(output), c.value) << c.text;
    }
}

TEST(DomainListCheck, ConvertsEveryNameAndRefusesWhatDoesNotFit) {
    init_utf8_codepage_index();
    const struct {
        std::string text;
        int result;
        std::string value;
    } cases[] = {
        {"", 0, ""},
        {"example.org,localhost", 0, "example.org,localhost"},
        {"b\xc3\xbc"
         "cher.example,example.org",
         0, "xn--bcher-kva.example,example.org"},
        {std::string(600, 'a') + "," + std::string(600, 'b'), -1, ""},
    };
    for (const auto &c : cases) {
        char output[1024] = "old";
        EXPECT_EQ(convert_typed_text(utf8_codepage, output, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(std::string(output), c.value) << c.text;
    }
}

} // namespace
} // namespace norvo
