// Content types, compressions and download names: tables of heads and URLs with the answers worked
// out from the rules, against a few extension rules and associations set up by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "net/content_type.h"
#include "net/programs.h"

namespace norvo {
namespace {

// Takes over a result of the tested functions, frees it with mem_free and turns null into
// "(none)", so that tables can compare plain strings. It must not be given a constant: the small
// table functions return those, and their tests compare the pointers' text directly.
std::string take(char *text) {
    if (!text) return "(none)";
    std::string s = text;
    mem_free(text);
    return s;
}

// Each field must bring its own line end; the one added here is the blank line that closes the
// head. With no fields the result is just the status line and that blank line.
std::string ok_head(const std::string &fields) {
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

// The extension rules, associations and force_html are global, so each test starts with the same
// two rules and leaves the lists empty behind it. A test that needs another order frees the lists
// and stores its own rules.
class ContentTypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        init_utf8_codepage_index();
        force_html = 0;
        // Two of the built-in rules; each goes to the front, so the list reads pdf, ps.
        rule("ps,eps,ai", "application/postscript");
        rule("pdf", "application/pdf");
    }
    void TearDown() override {
        force_html = 0;
        free_type_lists();
    }
    // Each stored rule goes in front of the earlier ones, so the rule stored last is asked first.
    // The casts are there because the entry's fields are not const.
    static void rule(const char *extensions, const char *type) {
        extension_entry e{};
        e.extensions = const_cast<char *>(extensions);
        e.content_type = const_cast<char *>(type);
        store_extension(&e);
    }
    // The types are a comma list, and they also serve as a source for extensions:
    // application/x-foo makes .foo known without any rule for it.
    static void association(const char *types) {
        association_entry a{};
        a.label = const_cast<char *>("viewer");
        a.content_types = const_cast<char *>(types);
        a.program = const_cast<char *>("view %");
        a.run_on_terminal = 1;
        a.system_id = this_system_id;
        store_association(&a);
    }
};

TEST_F(ContentTypeTest, ContentTypeOfHeadAndUrl) {
    rule("txt", "text/plain");
    // Both octet-stream and text/plain count as generic: a.html sent as text/plain comes out as
    // text/html. A gzip type gives way to the extension under the compression suffix, so
    // paper.ps.gz is PostScript. A missing type and an empty one are treated alike.
    const struct {
        std::string head;
        const char *url, *want;
    } cases[] = {
        // A generic type is replaced by what the extension says, but not on an error page.
        {ok_head("Content-Type: application/octet-stream\r\n"), "http://h/doc.pdf", "application/pdf"},
        {"HTTP/1.1 404 Gone\r\nContent-Type: application/octet-stream\r\n\r\n", "http://h/doc.pdf",
         "application/octet-stream"},
        {ok_head("Content-Type: text/plain\r\n"), "http://h/a.html", "text/html"},
        {ok_head("Content-Type: application/x-gzip\r\n"), "http://h/paper.ps.gz", "application/postscript"},
        {ok_head("Content-Type: application/octet-stream\r\n"), "http://h/unknown.qqq",
         "application/octet-stream"},
        {ok_head(
             "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=r.pdf\r\n"),
         "http://h/get.cgi", "application/pdf"},
        // A specific type stands whatever the URL says.
        {ok_head("Content-Type: image/png\r\n"), "http://h/a.pdf", "image/png"},
        {ok_head("Content-Type: \"text/html\"  ; charset=utf-8\r\n"), "http://h/a", "text/html"},
        {ok_head("Content-Type: \"\r\n"), "http://h/a", "\""},
        // No type: the URL, then text/plain; an error page is HTML.
        {ok_head(""), "http://h/pic.GIF", "image/gif"},
        {ok_head(""), "http://h/readme", "text/plain"},
        {"HTTP/1.1 500 Broken\r\n\r\n", "http://h/a.pdf", "text/html"},
        {ok_head("Content-Type: \r\n"), "http://h/x.ps", "application/postscript"},
        // The short heads of the other protocols have no status line.
        {"\r\nContent-Type: application/octet-stream\r\n", "ftp://h/a;b.pdf", "application/pdf"},
        {"", "file:///tmp/readme", "text/plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(content_type_of(c.head.c_str(), c.url)), c.want) << c.head << " " << c.url;
    // Without a head the name alone decides, and it need not be a full URL.
    EXPECT_EQ(take(content_type_of(nullptr, "notes.txt")), "text/plain");
    // The option changes only the last resort: readme has no extension and turns from text/plain
    // into text/html, while notes.txt keeps the type its rule gives.
    force_html = 1;
    EXPECT_EQ(take(content_type_of("", "file:///tmp/readme")), "text/html");
    EXPECT_EQ(take(content_type_of("", "file:///tmp/notes.txt")), "text/plain");
}

TEST_F(ContentTypeTest, TypeFromExtension) {
    association("application/x-cgi, application/x-foo");
    // At the back of the list, behind tar.gz.
    free_type_lists();
    // Stored from back to front: the list then reads pdf, ps, tar.gz, gz, txt. The rule for tar.gz
    // has to come before the one for gz, or archive.tar.gz would be taken for plain gzip.
    rule("txt", "text/plain");
    rule("gz", "application/x-gzip");
    rule("tar.gz", "application/x-tar-gz");
    rule("ps,eps,ai", "application/postscript");
    rule("pdf", "application/pdf");
    // No rule names cgi or foo, so the answers for x.cgi and x.foo can come only from these types.
    association("application/x-cgi, application/x-foo");
    // A null answer means that nothing is known about the extension. For dir.pdf/file this shows
    // that a dot in a directory name does not count. JPEG and TIFF are found without a rule, and
    // case is ignored both there and for report.PDF, which goes through a rule.
    const struct {
        const char *url, *want;
    } cases[] = {
        // http paths end at '?' and ';', other protocols keep them.
        {"http://h/x.cgi?file=a.pdf", "application/x-cgi"},
        {"http://h/x.pdf;jsessionid=1", "application/pdf"},
        {"ftp://h/a;b.pdf", "application/pdf"},
        {"http://h/x.htm#part.pdf", "text/html"},
        {"http://h/paper.ps.gz", "application/postscript"},
        // HTML extensions win over every rule.
        {"http://h/x.xhtml", "text/html"},
        // Under a directory every dot of the last part offers the rest, in rule order.
        {"http://h/dir/archive.tar.gz", "application/x-tar-gz"},
        {"http://h/dir/plain.gz", "application/x-gzip"},
        {"http://h/dir.pdf/file", nullptr},
        {"http://h/IMAGE.JPEG", "image/jpeg"},
        {"http://h/x.tif", "image/tiff"},
        {"http://h/x.foo", "application/x-foo"},
        {"http://h/x.bar", nullptr},
        {"http://h/", nullptr},
        {"report.PDF", "application/pdf"},
        {"dir\\notes.txt", "text/plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(type_from_extension(c.url)), c.want ? c.want : "(none)") << c.url;

    // This rule now stands at the very front and claims html, yet the answer stays text/html.
    rule("html", "text/plain");
    EXPECT_EQ(take(type_from_extension("http://h/x.html")), "text/html");
}

// The cases of the built-in extension rules.
TEST_F(ContentTypeTest, WithTheBuiltInRules) {
    // Drops the two rules of the fixture, so every answer below rests on the built-in list.
    free_type_lists();
    add_builtin_extensions();
    // One field without the closing blank line: ok_head adds it in the first use, the 404 head
    // spells it out.
    const std::string octets = "Content-Type: application/octet-stream\r\n";
    EXPECT_EQ(take(content_type_of(ok_head(octets).c_str(), "http://h/doc.pdf")), "application/pdf");
    EXPECT_EQ(take(content_type_of(("HTTP/1.1 404 No\r\n" + octets + "\r\n").c_str(), "http://h/doc.pdf")),
              "application/octet-stream");
    // The two suffixes of paper.ps.gz are split between two functions: the type comes from ps, the
    // compression on the next line from gz.
    EXPECT_EQ(take(type_from_extension("http://h/paper.ps.gz")), "application/postscript");
    EXPECT_EQ(take(content_encoding_of(ok_head("").c_str(), "http://h/paper.ps.gz", 0)), "gzip");
    const std::string gzip_type = ok_head("Content-Type: application/x-gzip\r\n");
    // The last argument tells whether the file goes to a program. Saved to disk, the tar is still
    // compressed and gains .gz; for a program it is decoded, so pkg.tar stays.
    EXPECT_EQ(take(download_name_of("http://h/pkg.tar", gzip_type.c_str(), 0)), "pkg.tar.gz");
    EXPECT_EQ(take(download_name_of("http://h/pkg.tar", gzip_type.c_str(), 1)), "pkg.tar");
    EXPECT_EQ(take(download_name_of("http://h/photo", ok_head("Content-Type: image/jpeg\r\n").c_str(), 0)),
              "photo.jpg");
}

TEST_F(ContentTypeTest, SmallTables) {
    // The compression is read from the part after tar-, or from a short form such as TGZ in either
    // case. The whole word has to match, so tarball and tar-gzz give null.
    EXPECT_STREQ(tar_suffix_compression("tar-xz"), "xz");
    EXPECT_STREQ(tar_suffix_compression("tar-bz2"), "bz2");
    EXPECT_STREQ(tar_suffix_compression("TGZ"), "gz");
    EXPECT_EQ(tar_suffix_compression("tarball"), nullptr);
    EXPECT_EQ(tar_suffix_compression("tar-gzz"), nullptr);
    // Extensions map to the names of compression methods: tgz to gzip, txz to lzma2. A zip file is
    // an archive of its own and no compression to take off, hence null here and for its type.
    EXPECT_STREQ(compression_of_extension("tgz"), "gzip");
    EXPECT_STREQ(compression_of_extension("z"), "compress");
    EXPECT_STREQ(compression_of_extension("txz"), "lzma2");
    EXPECT_EQ(compression_of_extension("zip"), nullptr);
    EXPECT_STREQ(compression_of_type("Application/X-XZ"), "lzma2");
    EXPECT_EQ(compression_of_type("application/zip"), nullptr);
    // The way back, from an encoding to the suffix for a file name. The capital Z is part of the
    // answer for x-compress.
    EXPECT_STREQ(extension_of_encoding("x-gzip"), "gz");
    EXPECT_STREQ(extension_of_encoding("x-compress"), "Z");
    EXPECT_EQ(extension_of_encoding("deflate"), nullptr);
    for (const char *html :
         {"text/html", "TEXT/XML", "text-html", "text/x-server-parsed-html", "application/xhtml+xml"})
        EXPECT_EQ(mime_is_html(html), 1) << html;
    // Near misses: the whole type is compared, so text/html5 is not HTML, and application/xml is
    // not either although text/xml is.
    for (const char *other : {"text/html5", "text/plain", "application/xml", ""})
        EXPECT_EQ(mime_is_html(other), 0) << other;
}

TEST_F(ContentTypeTest, CommaListHas) {
    // The length says how much of the text counts: pdfx with 3 is compared as pdf. Blanks and tabs
    // around an item are skipped and case is ignored. An item must match as a whole, so neither g
    // nor gzip finds gz, and an empty text finds nothing, even between two commas.
    const struct {
        const char *list, *text;
        int length, want;
    } cases[] = {
        {" gz , tar.gz", "tar.gz", 6, 1},
        {"gz", "g", 1, 0},
        {"gz", "gzip", 4, 0},
        {"A,B", "b", 1, 1},
        {"\tpdf\t", "PDF", 3, 1},
        {"pdf", "pdfx", 3, 1},
        {"", "", 0, 0},
        {"a,,b", "", 0, 0},
        {"a, ,b", "b", 1, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(comma_list_has(c.list, c.text, c.length), c.want) << c.list;
}

TEST_F(ContentTypeTest, PathEndsAt) {
    // '?' and ';' end a path only under http and https, whatever the case of the scheme. '#' and
    // the character with code 1 end it for ftp as well, which is why an ftp name such as a;b.pdf
    // stays whole.
    EXPECT_EQ(path_ends_at("http://h/", '?'), 1);
    EXPECT_EQ(path_ends_at("HTTPS://h/", ';'), 1);
    EXPECT_EQ(path_ends_at("ftp://h/", '?'), 0);
    EXPECT_EQ(path_ends_at("ftp://h/", '#'), 1);
    EXPECT_EQ(path_ends_at("ftp://h/", 1), 1);
    EXPECT_EQ(path_ends_at("ftp://h/", '.'), 0);
}

TEST_F(ContentTypeTest, FilenameFromHeaders) {
    // Percent codes are decoded, and in the starred form the character set and language stand
    // before the two quotes; either may be empty. The byte E9 is an accented e in iso-8859-1 and
    // comes out as a plain e. Slashes, backslashes and colons become '-', and a decoded zero byte
    // is dropped, so it cannot cut the name short. A parameter inside another one's quotes is not
    // found.
    const struct {
        std::string fields;
        const char *want;
    } cases[] = {
        {"Content-Disposition: attachment; filename*=UTF-8''a%20b.txt\r\n", "a b.txt"},
        {"Content-Disposition: attachment; filename*=iso-8859-1'en'caf%E9.txt\r\n", "cafe.txt"},
        {"Content-Disposition: attachment; filename*=''x.txt; filename=y.txt\r\n", "x.txt"},
        {"Content-Disposition: attachment; filename*=x.txt\r\n", "x.txt"},
        {"Content-Disposition: attachment; filename=\"..\\evil:name\"\r\n", "..-evil-name"},
        {"Content-Disposition: attachment; filename=a/b/../c\r\n", "a-b-..-c"},
        {"Content-Disposition: attachment; filename=x%00y.txt\r\n", "xy.txt"},
        // Empty names count as none; the Content-Type's name comes next.
        {"Content-Disposition: attachment; filename=\"\"\r\nContent-Type: application/pdf; "
         "name=\"r.pdf\"\r\n",
         "r.pdf"},
        {"Content-Type: application/pdf; name*=UTF-8''s.pdf; name=t.pdf\r\n", "s.pdf"},
        // Only parameters of exactly that name.
        {"Content-Disposition: attachment; xfilename=bad\r\n", nullptr},
        {"Content-Disposition: filename=first\r\n", nullptr},
        {"Content-Type: text/plain\r\n", nullptr},
        {"Content-Disposition: attachment; filename = a.txt ; size=3\r\n", "a.txt"},
        {"Content-Disposition: attachment; filename=\" spaced \"\r\n", " spaced "},
        {"Content-Disposition: attachment; note=\"x; filename=evil\"; filename=\"a;b.txt\"\r\n", "a;b.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(filename_from_headers(ok_head(c.fields).c_str())), c.want ? c.want : "(none)")
            << c.fields;
    // Compared without take because the pointer itself must be null.
    EXPECT_EQ(filename_from_headers(nullptr), nullptr);
}

TEST_F(ContentTypeTest, ContentEncodingOf) {
    // The Content-Encoding field comes first and is returned as it was sent, GZip included. Next
    // is the type, then the URL, which counts only if the type is missing or generic: a.gz sent as
    // text/html has no encoding. With only_header set the type and URL are left out. The header's
    // file name helps for get?id=1 but not for get, whose path runs to the end of the URL.
    const struct {
        std::string head;
        const char *url;
        int only_header;
        const char *want;
    } cases[] = {
        {ok_head("Content-Encoding: GZip\r\n"), "http://h/a", 0, "GZip"},
        {ok_head("Content-Encoding: br\r\nContent-Type: application/x-bzip2\r\n"), "http://h/a", 0, "br"},
        {ok_head("Content-Type: application/x-bzip2\r\n"), "http://h/a", 1, nullptr},
        {ok_head("Content-Type: application/x-bzip2; x=1\r\n"), "http://h/a", 0, "bzip2"},
        {ok_head("Content-Type: text/html\r\n"), "http://h/a.gz", 0, nullptr},
        {ok_head("Content-Type: application/octet-stream\r\n"), "http://h/a.bz2", 0, "bzip2"},
        {ok_head(""), "http://h/f.tar.gz", 0, "gzip"},
        {ok_head(""), "http://h/f.TGZ", 0, "gzip"},
        {"HTTP/1.1 404 No\r\n\r\n", "http://h/f.gz", 0, nullptr},
        // A URL whose path ends early leaves it to the header's file name.
        {ok_head(""), "http://h/f.gz?x", 0, nullptr},
        {ok_head("Content-Disposition: attachment; filename=f.tgz\r\n"), "http://h/get?id=1", 0, "gzip"},
        {ok_head("Content-Disposition: attachment; filename=f.tgz\r\n"), "http://h/get", 0, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(content_encoding_of(c.head.c_str(), c.url, c.only_header)), c.want ? c.want : "(none)")
            << c.head << c.url;
}

TEST_F(ContentTypeTest, DownloadNameOf) {
    // Here the compressed file is the content itself, unlike encoded_text below, where gzip is
    // only the way plain text is sent.
    const std::string gzip_type = ok_head("Content-Type: application/x-gzip\r\n");
    const std::string html = ok_head("Content-Type: text/html\r\n");
    const std::string encoded_text = ok_head("Content-Type: text/plain\r\nContent-Encoding: gzip\r\n");
    // A name that lacks the extension of its type gets it: doc becomes doc.html, and page.php
    // changes its extension to page.html. The slash in its query is not taken for a directory. An
    // x- in front of the subtype is dropped where no other extension is known, so x-tex gives tex.
    // Names that already show the compression, such as x.tgz, stay.
    const struct {
        const char *url;
        std::string head;
        // 1 if the file is passed to a program, 0 if it is saved. Only this differs between the
        // two cases for a.txt.gz, and it decides whether .gz goes.
        int program;
        const char *want;
    } cases[] = {
        {"http://h/pkg.tar", gzip_type, 0, "pkg.tar.gz"},
        {"http://h/pkg.tar", gzip_type, 1, "pkg.tar"},
        {"http://h/x.tgz", gzip_type, 0, "x.tgz"},
        {"http://h/x.tar.gz", gzip_type, 0, "x.tar.gz"},
        {"data:text/plain,hello", "", 0, "data"},
        {"http://h/dir/page.php?x=/y", html, 0, "page.html"},
        {"http://h/doc", html, 0, "doc.html"},
        {"http://h/a%20b.pdf", ok_head("Content-Type: application/pdf\r\n"), 0, "a b.pdf"},
        {"http://h/pic", ok_head("Content-Type: image/x-png\r\n"), 0, "pic.png"},
        {"http://h/tool", ok_head("Content-Type: application/x-tex\r\n"), 0, "tool.tex"},
        {"http://h/f.txt", ok_head("Content-Type: application/x-gzip-compressed\r\n"), 0, "f.txt"},
        // A Content-Encoding is taken off by the downloader: the name stays.
        {"http://h/a.txt.gz", encoded_text, 0, "a.txt.gz"},
        // For a program the bytes are decoded: the compression suffix goes.
        {"http://h/a.txt.gz", encoded_text, 1, "a.txt"},
        {"http://h/a.gz", encoded_text, 1, "a"},
        {"http://h/get", ok_head("Content-Disposition: attachment; filename=\"r.pdf\"\r\n"), 0, "r.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(download_name_of(c.url, c.head.c_str(), c.program)), c.want)
            << c.url << " " << c.program;
}

TEST_F(ContentTypeTest, HostileNamesBecomeSafe) {
    // Puts the value in as it is, so each case writes its own quotes or starred form.
    auto disposition = [](const std::string &value) {
        return ok_head("Content-Disposition: attachment; " + value + "\r\n");
    };
    // Longer than any name allowed, so the result has to be cut. The extension survives the cut:
    // 251 letters and the 4 of .pdf make 255, and without an extension all 255 are letters.
    const std::string long_name(1000, 'x');
    // First slashes turn into '-', then a leading dot gets '_' in front: ../../etc/passwd becomes
    // _..-..-etc-passwd, while /etc/passwd has no leading dot left and becomes -etc-passwd.
    // Control characters turn into '_', and so does an encoded slash in a URL. An empty last part
    // with .html added begins with a dot as well, hence _.html.
    const struct {
        const char *url;
        std::string head;
        std::string want;
    } cases[] = {
        {"http://h/get", disposition("filename=\"../../etc/passwd\""), "_..-..-etc-passwd"},
        {"http://h/get", disposition("filename=\"..\""), "_.."},
        {"http://h/get", disposition("filename=\".bashrc\""), "_.bashrc"},
        {"http://h/get", disposition("filename=\"/etc/passwd\""), "-etc-passwd"},
        {"http://h/get", disposition("filename*=UTF-8''a%01b%7F%0A.txt"), "a_b__.txt"},
        {"http://h/get", disposition("filename*=UTF-8''..%2F..%2Fx"), "_..-..-x"},
        {"http://h/a%2F..%2Fb", "", "a_.._b"},
        {"http://h/", ok_head("Content-Type: text/html\r\n"), "_.html"},
        {"http://h/get", disposition("filename=" + long_name + ".pdf"), std::string(251, 'x') + ".pdf"},
        {"http://h/get", disposition("filename=" + long_name), std::string(255, 'x')},
    };
    for (const auto &c : cases) {
        std::string name = take(download_name_of(c.url, c.head.c_str(), 0));
        EXPECT_EQ(name, c.want) << c.head;
        // Checked for every case besides the exact text, so a case added later is held to the
        // limit and to having no slash, whatever answer is written for it.
        EXPECT_LE(name.size(), static_cast<std::size_t>(max_download_name));
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

} // namespace
} // namespace norvo
