// The FTP reply reader (single and multi-line replies, 1xx skipping, malformed codes), the data
// ports of PASV and EPSV replies, and the conversion of Unix, DOS and VMS listings into HTML lines,
// with goldens written from the listing rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/ftp.h"
#include "net/states.h"
#include "played_server.h"

namespace norvo::test {
namespace {

// A positive code comes with the length of the whole reply, 0 means that more bytes are needed,
// and -1 that the code is malformed. A multi-line reply ends only at its own code followed by a
// blank: "230-first", "second" and "230 last" take 11 + 8 + 10 = 29 bytes with their line ends,
// while "2300" and "231" do not end it.
TEST(FtpReply, ParsesCompleteRepliesOnly) {
    const struct {
        std::string bytes;
        int code;
        int length;
    } cases[] = {
        {"220 ready\r\n", 220, 11},
        {"220 ready", 0, 0},
        {"", 0, 0},
        {"220\n", 220, 4},
        {"550 no\r\n226 next\r\n", 550, 8},
        {"22 short\r\n", -1, 0},
        {"2200 four digits\r\n", -1, 0},
        {"099 low\r\n", -1, 0},
        {"abc def\r\n", -1, 0},
        {"22\n", -1, 0},
        {"230-first\r\nsecond\r\n230 last\r\n", 230, 29},
        {"230-first\r\n230-still\r\n230 last\r\nnext", 230, 32},
        {"230-first\r\n2300 not the end\r\n230 end\r\n", 230, 38},
        {"230-first\r\n230 las", 0, 0},
        {"230-first\r\n", 0, 0},
        {"230-first\r\n231 other code\r\n", 0, 0},
    };
    for (const auto &c : cases) {
        int length = 0;
        int code = parse_ftp_reply(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                   static_cast<int>(c.bytes.size()), &length);
        EXPECT_EQ(code, c.code) << c.bytes;
        // The length has a meaning only with a complete reply, so the zeros in the other rows are
        // not compared.
        if (code > 0) {
            EXPECT_EQ(length, c.length) << c.bytes;
        }
    }
}

// Mode 0 passes over the 1xx reply and consumes the final one, mode 1 consumes just the first
// reply, and mode 2 reports the first and leaves it in the buffer.
TEST(FtpReply, ModesSkipConsumeOrPeek) {
    const struct {
        int mode;
        int code;
        std::string left;
    } cases[] = {
        {0, 226, "rest"},
        {1, 150, "226 done\r\nrest"},
        {2, 150, "150 opening\r\n226 done\r\nrest"},
    };
    for (const auto &c : cases) {
        socket_inbuf *inbuf = new_socket_inbuf();
        std::string bytes = "150 opening\r\n226 done\r\nrest";
        // Both replies are in the buffer beforehand, so the call can be made with a null
        // connection.
        std::memcpy(inbuf->data, bytes.data(), bytes.size());
        inbuf->length = static_cast<int>(bytes.size());
        EXPECT_EQ(read_ftp_reply(nullptr, inbuf, c.mode), c.code) << c.mode;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(inbuf_bytes(inbuf)),
                              static_cast<std::size_t>(inbuf->length)),
                  c.left)
            << c.mode;
        free_socket_inbuf(inbuf);
    }
}

// The last two PASV numbers are the high and low byte of the port: 4 * 256 + 1 = 1025 and 200 *
// 256 + 10 = 51210. Six numbers or just two are accepted; three, five or seven are not, nor is a
// value above 255. The EPSV form needs its delimiter three times before the port and once after
// it, and a port of at most 65535.
TEST(FtpReply, PassiveDataPorts) {
    const struct {
        const char *reply;
        int extended;
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (10,0,0,1,4,1).", 0, 1025},
        {"227 =127,0,0,1,200,10", 0, 51210},
        {"227 ports 4,1", 0, 1025},
        {"227 (10,0,0,1,4)", 0, -1},
        {"227 (10,0,0,1,4,1,7)", 0, -1},
        {"227 (10,0,0,256,4,1)", 0, -1},
        {"227 (1,2,3)", 0, -1},
        {"227 no numbers", 0, -1},
        {"229 Entering Extended Passive Mode (|||6446|)", 1, 6446},
        {"229 (!!!21!)", 1, 21},
        {"229 (|||65535|)", 1, 65535},
        {"229 (|||65536|)", 1, -1},
        {"229 (|||6446)", 1, -1},
        {"229 (111|6446|)", 1, -1},
        {"229 (|||)", 1, -1},
        {"229 (||6446|)", 1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ftp_passive_port(reinterpret_cast<const unsigned char *>(c.reply),
                                   static_cast<int>(std::strlen(c.reply)), c.extended),
                  c.port)
            << c.reply;
}

// What one conversion leaves behind: the HTML, how many listing bytes were used, and the column
// where names start, which is -1 once the listing is known to be VMS.
struct converted {
    std::string page;
    int consumed;
    int column;
};

// Each call starts with fresh state, so no listing sees the column or format of an earlier one. By
// default the input counts as the end of the listing.
converted convert(const std::string &listing, int at_root, int final = 1) {
    cached_object *o = nullptr;
    EXPECT_EQ(make_cached_object("", &o), 0);
    std::int64_t offset = 0;
    int column = 0;
    int retries = 5;
    int parent = 0;
    int consumed =
        ftp_list_to_html(o, &offset, &column, reinterpret_cast<const unsigned char *>(listing.data()),
                         static_cast<int>(listing.size()), final, at_root, &retries, &parent);
    // The page is copied out here because the object is deleted before the return.
    converted result{object_bytes(o), consumed, column};
    // Checked on every conversion: the write offset has to advance by exactly what was stored.
    EXPECT_EQ(offset, static_cast<std::int64_t>(result.page.size()));
    // The lock taken on creation is given back before the object is deleted.
    o->lock_count--;
    delete_cached_object(o);
    return result;
}

std::string nbsp(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "&nbsp;";
    return s;
}

// Blanks become "&nbsp;" in the visible text but stay plain in the link target, where "#" and "%"
// are escaped as "%23" and "%25". Directories get a closing slash, a symbolic link's target stays
// outside the link, and VMS versions and the ".DIR" suffix do too.
TEST(FtpListing, UnixDosAndVmsLines) {
    // Below the root this link goes in before the first file line, indented to the name column: 35
    // blanks for a size of 4096, 32 for a size of 5. It is left out when that line is the server's
    // own "..", and when no line names a file.
    const std::string parent = "<a href=\"../\">..</a>\n";
    const struct {
        std::string listing;
        int at_root;
        std::string page;
    } cases[] = {
        {"drwxr-xr-x 2 u g 4096 Jan  5 12:34 my dir\r\n", 1,
         "drwxr-xr-x&nbsp;2&nbsp;u&nbsp;g&nbsp;4096&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;"
         "<a href=\"./my dir/\">my&nbsp;dir</a>\n"},
        {"drwxr-xr-x 2 u g 4096 Jan  5 12:34 my dir\n", 0,
         nbsp(35) + parent +
             "drwxr-xr-x&nbsp;2&nbsp;u&nbsp;g&nbsp;4096&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;"
             "<a href=\"./my dir/\">my&nbsp;dir</a>\n"},
        {"lrwxrwxrwx 1 u g 7 Mar 1 2001 a -> b\n", 1,
         "lrwxrwxrwx&nbsp;1&nbsp;u&nbsp;g&nbsp;7&nbsp;Mar&nbsp;1&nbsp;2001&nbsp;<a href=\"./a\">a</a>"
         "&nbsp;-&#62;&nbsp;b\n"},
        {"-rw-r--r-- 1 u g 5 Jan 15  2019 a#b%c<\n", 1,
         "-rw-r--r--&nbsp;1&nbsp;u&nbsp;g&nbsp;5&nbsp;Jan&nbsp;15&nbsp;&nbsp;2019&nbsp;"
         "<a href=\"./a%23b%25c&#60;\">a#b%c&#60;</a>\n"},
        {"01-02-03  10:00AM       <DIR>          docs\r\n", 1,
         "01-02-03&nbsp;&nbsp;10:00AM&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&#60;DIR&#62;" + nbsp(10) +
             "<a href=\"./docs/\">docs</a>\n"},
        {"01-02-03  10:00AM  1234 readme.txt\r\n", 1,
         "01-02-03&nbsp;&nbsp;10:00AM&nbsp;&nbsp;1234&nbsp;<a href=\"./readme.txt\">readme.txt</a>\n"},
        {"README.TXT;3  2  1-JAN-2001\r\n", 1,
         "<a href=\"./README.TXT\">README.TXT</a>;3&nbsp;&nbsp;2&nbsp;&nbsp;1-JAN-2001\n"},
        {"SUB.DIR;1  1  1-JAN-2001\n", 0,
         parent + "<a href=\"./SUB/\">SUB</a>.DIR;1&nbsp;&nbsp;1&nbsp;&nbsp;1-JAN-2001\n"},
        {"total 12\n-rw-r--r-- 1 u g 5 Jan  5 12:34 f\n", 0,
         "total&nbsp;12\n" + nbsp(32) + parent +
             "-rw-r--r--&nbsp;1&nbsp;u&nbsp;g&nbsp;5&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;<a "
             "href=\"./f\">f</a>\n"},
        {"drwxr-xr-x 2 u g 4096 Jan  5 12:34 ..\n-rw-r--r-- 1 u g 5 Jan  5 12:34 f\n", 0,
         "drwxr-xr-x&nbsp;2&nbsp;u&nbsp;g&nbsp;4096&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;<a "
         "href=\"./../\">..</a>\n"
         "-rw-r--r--&nbsp;1&nbsp;u&nbsp;g&nbsp;5&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;<a "
         "href=\"./f\">f</a>\n"},
        {"just-a-name\nanother\n", 0,
         parent + "<a href=\"./just-a-name\">just-a-name</a>\n<a href=\"./another\">another</a>\n"},
        {"   \nDirectory DISK$USER:[HOME]\n", 0, "&nbsp;&nbsp;&nbsp;\nDirectory&nbsp;DISK$USER:[HOME]\n"},
        {".DIR;1\n", 1, ".DIR;1\n"},
        {"-rw-r--r-- 1 u g 9 Jan 15  2019 2019 notes 12345678\n", 1,
         "-rw-r--r--&nbsp;1&nbsp;u&nbsp;g&nbsp;9&nbsp;Jan&nbsp;15&nbsp;&nbsp;2019&nbsp;"
         "<a href=\"./2019 notes 12345678\">2019&nbsp;notes&nbsp;12345678</a>\n"},
    };
    for (const auto &c : cases) {
        converted r = convert(c.listing, c.at_root);
        EXPECT_EQ(r.page, c.page) << c.listing;
        // The input is marked final, so even a listing that yields no link must be used up.
        EXPECT_EQ(r.consumed, static_cast<int>(c.listing.size())) << c.listing;
    }
}

// The first line is 34 bytes with its newline. The unfinished second one is left for the caller to
// pass again with more data, unless the input is final.
TEST(FtpListing, UnterminatedLineWaitsUnlessFinalOrTooLong) {
    std::string listing = "-rw-r--r-- 1 u g 5 Jan  5 12:34 f\n-rw-r--r-- 1 u g 5 Jan  5 12:3";
    converted waiting = convert(listing, 1, 0);
    EXPECT_EQ(waiting.consumed, 34);
    EXPECT_EQ(waiting.page, "-rw-r--r--&nbsp;1&nbsp;u&nbsp;g&nbsp;5&nbsp;Jan&nbsp;&nbsp;5&nbsp;12:34&nbsp;"
                            "<a href=\"./f\">f</a>\n");
    converted final = convert(listing, 1, 1);
    EXPECT_EQ(final.consumed, static_cast<int>(listing.size()));
    // At 16384 bytes a line without an end is converted anyway, so it cannot hold up the listing
    // forever; one byte less still waits.
    std::string long_line(16384, 'x');
    EXPECT_EQ(convert(long_line, 1, 0).consumed, 16384);
    EXPECT_EQ(convert(std::string(16383, 'x'), 1, 0).consumed, 0);
}

TEST(FtpListing, ReusedColumnAndVmsState) {
    // The second line's name lies at the stored column after a blank: it is reused.
    converted r = convert("-rw-r--r-- 1 u g 5 Jan  5 12:34 f\n-rw-r--r-- 1 u g 6 Jan  5 12:35 g h\n", 1);
    EXPECT_NE(r.page.find("<a href=\"./g h\">g&nbsp;h</a>"), std::string::npos);
    // "-rw-r--r-- 1 u g 5 Jan  5 12:34 " is 32 characters long, and "g h" starts at the same place
    // in the second line, which keeps the blank inside the name.
    EXPECT_EQ(r.column, 32);
    // Once a listing is VMS, other lines stay text.
    r = convert("A.TXT;1 1\nnot a vms line\n", 1);
    EXPECT_EQ(r.page, "<a href=\"./A.TXT\">A.TXT</a>;1&nbsp;1\nnot&nbsp;a&nbsp;vms&nbsp;line\n");
    // The value -1 in place of a column carries the VMS format from line to line, and from one
    // call to the next if the caller passes it on.
    EXPECT_EQ(r.column, -1);
}

} // namespace
} // namespace norvo::test
