// A generated web site for the scanner's tests and benchmark, written into the private nginx's
// document folder, with its model: every page, the links it holds (each tagged with what it
// is) and every served file's bytes.
//
// Layout below /<name>/: pages index.html and pK.html spread over the folders "", "a/",
// "a/b/" and "c/", a folder index a/index.html, a page c/base.html with a BASE tag, a folder
// d/ linked only as "d" (no trailing '/'), and files of several kinds in img/, media/, snd/,
// docs/ and a/pics/ (a/pics/ repeats some names of img/). Links come in relative, root and
// full forms; the start page also holds the special cases: a page address with '?', a picture
// source with '?', a 302 (/moved/...) to a page in r/ and a 301 (/gone/...) to a file, a missing page
// and a missing file, anchors, a mail address, and a page and a file on "localhost", which is
// another host by name on the same server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quarn::testsite {

enum class Role {
    Page, // a page of this site (address as listed; content() gives what is served)
    File, // a file of this site
    ImageQuery, // a picture source holding '?' (the scanner drops it)
    Mail, // a mailto address (never requested)
    ExternalPage, // a page on the other host
    ExternalFile, // a file on the other host
};

struct Link {
    Role role;
    std::string address; // absolute, as the scanner lists it ('#' fragment cut)
};

struct Page {
    std::string path; // served path, e.g. /site/a/p5.html
    std::vector<Link> links;
};

class Site {
public:
    // pages: how many pK.html pages (besides the special ones); files: size of the file pool.
    Site(std::string htmlRoot, std::string name, int port, int pages, int files)
        : root_(std::move(htmlRoot))
        , name_(std::move(name))
        , port_(port)
    {
        host_ = "http://127.0.0.1:" + std::to_string(port_);
        other_ = "http://localhost:" + std::to_string(port_);
        makeFiles(files);
        makePages(pages);
    }

    std::string prefix() const { return "/" + name_; }
    std::string host() const { return host_; }
    std::string startUrl() const { return host_ + prefix() + "/index.html"; }
    const std::map<std::string, Page>& pages() const { return pages_; }
    const std::map<std::string, std::string>& files() const { return files_; }

    // The served path behind an address of this site (redirects followed, query dropped,
    // folders mapped to their index); empty for another host.
    std::string servedPath(const std::string& address) const
    {
        if (address.rfind(host_, 0) != 0)
            return {};
        std::string path = address.substr(host_.size());
        size_t q = path.find('?');
        if (q != std::string::npos)
            path.resize(q);
        for (const char* moved : { "/moved", "/gone" })
            if (path.rfind(std::string(moved) + "/", 0) == 0)
                path = path.substr(std::string(moved).size());
        if (path == prefix() + "/d")
            path += "/";
        if (!path.empty() && path.back() == '/')
            path += "index.html";
        return path;
    }
    // The page served at an address, or nullptr (a missing page or another host).
    const Page* content(const std::string& address) const
    {
        auto it = pages_.find(servedPath(address));
        return it == pages_.end() ? nullptr : &it->second;
    }

    // Writes every page and file below the document folder (world-readable for nginx).
    void write() const
    {
        namespace fs = std::filesystem;
        fs::path base = fs::path(root_) / name_;
        std::error_code ec;
        fs::remove_all(base, ec);
        for (const auto& [path, text] : texts_)
            put(path, text);
        for (const auto& [path, bytes] : files_)
            put(path, bytes);
        for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
            fs::permissions(it->path(),
                it->is_directory() ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec
                                   : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                        | fs::perms::others_read,
                ec);
        fs::permissions(base,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec,
            ec);
    }

private:
    struct FileSpec {
        std::string path;
        std::string kind;
    };

    // Deterministic pseudo-random numbers.
    uint32_t next()
    {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 8) & 0xFFFFFFu;
    }

    static std::string magic(const std::string& ext)
    {
        if (ext == "jpg")
            return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
        if (ext == "png")
            return std::string("\x89PNG\r\n\x1A\n", 8);
        if (ext == "gif")
            return "GIF89a";
        if (ext == "bmp")
            return "BM";
        if (ext == "mpg")
            return std::string("\x00\x00\x01\xBA", 4);
        if (ext == "avi")
            return std::string("RIFF\x10\x00\x00\x00"
                               "AVI ",
                12);
        if (ext == "mov")
            return std::string("\x00\x00\x00\x14"
                               "ftypqt  ",
                12);
        if (ext == "wav")
            return std::string("RIFF\x10\x00\x00\x00"
                               "WAVE",
                12);
        if (ext == "mp3")
            return "ID3";
        if (ext == "zip")
            return "PK\x03\x04";
        if (ext == "exe")
            return "MZ";
        return "text ";
    }

    void makeFiles(int count)
    {
        static const char* kExts[]
            = { "jpg", "png", "gif", "bmp", "mpg", "avi", "mov", "wav", "mp3", "txt", "zip", "exe" };
        for (int i = 0; i < count; ++i) {
            std::string ext = kExts[i % 12];
            std::string folder = i % 12 < 4 ? "img/" : i % 12 < 7 ? "media/" : i % 12 < 9 ? "snd/" : "docs/";
            if (i % 12 < 4 && i % 5 == 4)
                folder = "a/pics/"; // repeats a name of img/ below
            int n = i % 12 < 4 && i % 5 == 4 ? i - 12 : i;
            std::string path = prefix() + "/" + folder + "f" + std::to_string(n < 0 ? i : n) + "." + ext;
            // Sizes from 100 bytes; every movie beyond 64 KB so that it arrives in many blocks.
            size_t size = 100 + next() % 3000;
            if (folder == "media/")
                size = 70000 + next() % 60000;
            std::string bytes = magic(ext);
            while (bytes.size() < size)
                bytes += static_cast<char>(next() & 0xFF);
            files_[path] = bytes;
            pool_.push_back({ path, ext });
        }
    }

    // The href text for a target path, seen from a page folder, in one of three forms.
    std::string href(const std::string& folder, const std::string& target, int form) const
    {
        if (form == 1)
            return target;
        if (form == 2)
            return host_ + target;
        // Relative: up from the folder to the common part, then down.
        auto split = [](const std::string& p) {
            std::vector<std::string> parts;
            size_t start = 1;
            for (size_t i = 1; i <= p.size(); ++i)
                if (i == p.size() || p[i] == '/') {
                    parts.push_back(p.substr(start, i - start));
                    start = i + 1;
                }
            return parts;
        };
        std::vector<std::string> from = split(folder.substr(0, folder.size() - 1));
        std::vector<std::string> to = split(target);
        size_t common = 0;
        while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
            ++common;
        std::string out;
        for (size_t i = common; i < from.size(); ++i)
            out += "../";
        for (size_t i = common; i < to.size(); ++i)
            out += to[i] + (i + 1 < to.size() ? "/" : "");
        return out;
    }

    static std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

    std::string pagePath(int k) const
    {
        static const char* kFolders[] = { "", "a/", "a/b/", "c/" };
        return prefix() + "/" + kFolders[k % 4] + "p" + std::to_string(k) + ".html";
    }

    void addPageLink(Page& page, std::string& html, const std::string& target, int form)
    {
        html += "<a href=\"" + href(folderOf(page.path), target, form) + "\">" + target + "</a>\n";
        page.links.push_back({ Role::Page, host_ + target });
    }

    void addFileLink(Page& page, std::string& html, const FileSpec& file, int form)
    {
        std::string h = href(folderOf(page.path), file.path, form);
        bool picture = file.kind == "jpg" || file.kind == "png" || file.kind == "gif" || file.kind == "bmp";
        if (picture && form != 2)
            html += "<IMG SRC=\"" + h + "\" WIDTH=32>\n";
        else if (file.kind == "avi")
            html += "<embed src=" + h + ">\n";
        else
            html += "<a href='" + h + "'>file</a>\n";
        page.links.push_back({ Role::File, host_ + file.path });
    }

    void finish(const Page& page, const std::string& body)
    {
        texts_[page.path]
            = "<html><head><title>" + page.path + "</title></head>\n<body>\n" + body + "</body></html>\n";
        pages_[page.path] = page;
    }

    void makePages(int count)
    {
        const std::string p = prefix();
        int total = count + 1; // page 0 is the start page
        for (int k = 0; k < total; ++k) {
            Page page;
            page.path = k == 0 ? p + "/index.html" : pagePath(k);
            std::string html;
            // Children (a tree three wide) and one page anywhere.
            for (int c = 1; c <= 3; ++c)
                if (k * 3 + c < total)
                    addPageLink(page, html, pagePath(k * 3 + c), (k + c) % 3);
            if (k > 0)
                addPageLink(page, html, pagePath(1 + static_cast<int>(next() % static_cast<uint32_t>(count))),
                    static_cast<int>(next() % 3));
            for (int f = 0; f < 1 + k % 2; ++f)
                addFileLink(page, html, pool_[next() % pool_.size()], static_cast<int>((k + f) % 3));
            if (k == 0)
                startPageSpecials(page, html);
            if (k == 7) {
                // An anchor in front of a link to another page.
                html += "<a href=\"#top\">top</a> <a href=\"" + href(folderOf(page.path), pagePath(8), 0)
                    + "#sec\">8</a>\n";
                page.links.push_back({ Role::Page, host_ + page.path });
                page.links.push_back({ Role::Page, host_ + pagePath(8) });
            }
            finish(page, html);
        }

        // The folder index, reached as "a/" from the start page.
        Page index;
        index.path = p + "/a/index.html";
        std::string html;
        addPageLink(index, html, pagePath(5), 0);
        addFileLink(index, html, pool_[1], 0);
        finish(index, html);

        // A BASE tag: the link before it is read against c/, the ones after it against a/.
        Page based;
        based.path = p + "/c/base.html";
        html = "<a href=\"p7.html\">before</a>\n";
        based.links.push_back({ Role::Page, host_ + pagePath(7) });
        html += "<base href=\"" + host_ + p + "/a/\">\n";
        html += "<a href=\"../p4.html\">after</a> <img src=\"pics/base.png\">\n";
        based.links.push_back({ Role::Page, host_ + pagePath(4) });
        based.links.push_back({ Role::File, host_ + p + "/a/pics/base.png" });
        files_[p + "/a/pics/base.png"] = magic("png") + std::string(500, 'b');
        finish(based, html);

        // The target of a redirect, linked from nowhere else; its relative links are read
        // against the folder it was sent from (r/), not the one it was linked as (moved/.../r/).
        Page target;
        target.path = p + "/r/target.html";
        html = "<a href=\"" + href(p + "/r/", pagePath(5), 0) + "\">5</a> <img src=\"pic.jpg\">\n";
        target.links.push_back({ Role::Page, host_ + pagePath(5) });
        target.links.push_back({ Role::File, host_ + p + "/r/pic.jpg" });
        files_[p + "/r/pic.jpg"] = magic("jpg") + std::string(900, 'r');
        finish(target, html);

        // A folder linked only without its trailing '/'.
        Page d;
        d.path = p + "/d/index.html";
        html = "<img src=\"dw.jpg\">\n";
        d.links.push_back({ Role::File, host_ + p + "/d/dw.jpg" });
        files_[p + "/d/dw.jpg"] = magic("jpg") + std::string(700, 'd');
        finish(d, html);
    }

    void startPageSpecials(Page& page, std::string& html)
    {
        const std::string p = prefix();
        auto add = [&](const std::string& text, Role role, const std::string& address) {
            html += text + "\n";
            page.links.push_back({ role, address });
        };
        add("<a href=\"a/\">a</a>", Role::Page, host_ + p + "/a/");
        add("<a href=\"d\">d</a>", Role::Page, host_ + p + "/d");
        add("<a href=\"c/base.html\">base</a>", Role::Page, host_ + p + "/c/base.html");
        add("<a href=\"" + href(p + "/", pagePath(3), 0) + "?x=1&amp;y=2\">query</a>", Role::Page,
            host_ + pagePath(3) + "?x=1&y=2");
        add("<img src=\"img/f0.jpg?v=2\">", Role::ImageQuery, host_ + p + "/img/f0.jpg?v=2");
        add("<a href=\"/moved" + p + "/r/target.html\">moved</a>", Role::Page,
            host_ + "/moved" + p + "/r/target.html");
        add("<img src=\"/gone" + p + "/img/f1.png\">", Role::File, host_ + "/gone" + p + "/img/f1.png");
        add("<a href=\"missing.html\">missing</a>", Role::Page, host_ + p + "/missing.html");
        add("<img src=\"img/missing.jpg\">", Role::File, host_ + p + "/img/missing.jpg");
        add("<a href=\"#top\">top</a>", Role::Page, host_ + p + "/index.html");
        add("<a href=\"mailto:nobody@example.invalid\">mail</a>", Role::Mail,
            "mailto:nobody@example.invalid");
        add("<a href=\"" + other_ + p + "/p2.html\">other host</a>", Role::ExternalPage,
            other_ + p + "/p2.html");
        add("<img src=\"" + other_ + p + "/img/f2.gif\">", Role::ExternalFile, other_ + p + "/img/f2.gif");
    }

    void put(const std::string& path, const std::string& bytes) const
    {
        std::filesystem::path target = std::filesystem::path(root_) / path.substr(1);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
    }

    std::string root_;
    std::string name_;
    int port_;
    std::string host_;
    std::string other_;
    uint32_t seed_ = 12345;
    std::vector<FileSpec> pool_;
    std::map<std::string, Page> pages_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::string> files_;
};

} // namespace quarn::testsite
