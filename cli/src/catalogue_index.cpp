#include "catalogue_index.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "korva/generator.hpp"
#include "korva/styles.hpp"
#include "render_command.hpp"
#include "sha256.hpp"
#include "shown_text.hpp"
#include "stop_signals.hpp"
#include "usage_error.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace korva::cli {

namespace {

// The files of one loop in the CSV, in this order, three columns each.
constexpr const char* CSV_FILES[] = {"mix", "drums", "bass", "music", "voice", "beat"};

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string csv_header() {
    std::string h = "sound,sound_name,beat,tempo,key,chords,frames,seconds,rate,format,options,folder";
    for (const char* f : CSV_FILES) h += std::string(",") + f + "_file," + f + "_size," + f + "_sha256";
    return h + "\n";
}

std::string number_text(const Json& j) { return j.dump(); }

// The part of a file name before its extension, after the "<name> - " of a
// flat list: "drums" for "soul-1 - drums.wav".
std::string file_kind(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string stem = name.substr(0, dot);
    const size_t dash = stem.rfind(" - ");
    return dash == std::string::npos ? stem : stem.substr(dash + 3);
}

std::string row_csv(const Json& row) {
    std::string line;
    for (const char* key : {"sound", "sound_name", "beat", "tempo", "key", "chords", "frames", "seconds", "rate",
                            "format", "options", "folder"}) {
        const Json& v = row.at(key);
        if (!line.empty()) line += ',';
        line += csv_field(v.is_string() ? v.get<std::string>() : number_text(v));
    }
    std::map<std::string, const Json*> by_kind;
    for (const Json& f : row.at("files")) by_kind[file_kind(f.at("name").get<std::string>())] = &f;
    for (const char* kind : CSV_FILES) {
        const auto at = by_kind.find(kind);
        if (at == by_kind.end()) {
            line += ",,,";
            continue;
        }
        const Json& f = *at->second;
        for (const std::string& part : {csv_field(f.at("name").get<std::string>()), number_text(f.at("size")),
                                        f.at("sha256").get<std::string>()})
            line.append(1, ',').append(part);
    }
    return line + "\n";
}

std::string json_text(const Json& row) {
    return row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sample-changing options that the format, rate, tempo and key do not show.
std::string options_text(const RenderOptions& o) {
    std::string text;
    const auto add = [&](const char* part) {
        if (!text.empty()) text += ' ';
        text += part;
    };
    if (o.raw) add("raw");
    if (!o.finish) add("no-finish");
    if (format_row(o.format).bits == 16 && !o.dither) add("dither none");
    return text;
}

Json row_of(const RenderOptions& options, const RenderItem& item, const Summary& s) {
    Json row;
    row["sound"] = s.style_id;
    row["sound_name"] = s.display_name;
    row["beat"] = s.beat;
    row["tempo"] = tempo_json(s.tempo);
    row["key"] = s.key;
    row["chords"] = s.chords;
    row["frames"] = s.frames;
    row["seconds"] = static_cast<double>(s.frames) / static_cast<double>(s.rate);
    row["rate"] = s.rate;
    row["format"] = std::string(format_row(options.format).name);
    row["options"] = options_text(options);
    row["folder"] = options.flat ? std::string() : item.name;
    Json files = Json::array();
    for (const Summary::File& f : s.files) files.push_back(Json{{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}});
    row["files"] = std::move(files);
    return row;
}

// One name inside the index's folder: no separator, no way up.
bool plain_name(const std::string& name, bool may_be_empty) {
    if (name.empty()) return may_be_empty;
    return name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool hex_digest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct ReadRow {
    IndexRow row;
    std::string json, csv;
};

std::optional<std::vector<ReadRow>> read_rows(const fs::path& dir) {
    const fs::path path = dir / INDEX_JSON;
    const auto damaged = [&](const std::string& why) {
        return UsageError("index \"" + path.string() + "\" is damaged (" + why +
                          "): move it away to render the list again");
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in || !S_ISREG(st.st_mode)) throw UsageError("index \"" + path.string() + "\" cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    Json all;
    try {
        all = Json::parse(text.str());
    } catch (const std::exception&) {
        throw damaged("not JSON");
    }
    if (!all.is_array()) throw damaged("not a list of loops");
    std::vector<ReadRow> rows;
    for (size_t n = 0; n < all.size(); ++n) {
        const Json& j = all[n];
        const std::string where = "loop " + std::to_string(n + 1);
        try {
            ReadRow r;
            IndexRow& row = r.row;
            const auto string_of = [&](const char* key) {
                if (!j.at(key).is_string()) throw damaged(where + ": " + key + " is not text");
                return j.at(key).get<std::string>();
            };
            const auto whole_of = [&](const Json& v, const char* key) {
                if (!v.at(key).is_number_unsigned()) throw damaged(where + ": " + key + " is not a whole number");
                return v.at(key).get<uint64_t>();
            };
            if (!j.is_object()) throw damaged(where + " is not an object");
            row.style_id = string_of("sound");
            string_of("sound_name");
            row.beat = static_cast<uint32_t>(whole_of(j, "beat"));
            if (!j.at("tempo").is_number() || !j.at("seconds").is_number()) throw damaged(where + ": a number is not one");
            row.tempo = j.at("tempo").get<double>();
            row.key = string_of("key");
            string_of("chords");
            whole_of(j, "frames");
            row.rate = static_cast<uint32_t>(whole_of(j, "rate"));
            row.format = string_of("format");
            row.options = string_of("options");
            row.folder = string_of("folder");
            if (!plain_name(row.folder, true)) throw damaged(where + ": its folder is not a name in the index's folder");
            if (!j.at("files").is_array()) throw damaged(where + ": files is not a list");
            for (const Json& f : j.at("files")) {
                if (!f.is_object() || !f.at("name").is_string() || !f.at("sha256").is_string())
                    throw damaged(where + ": a file is not a name and a digest");
                Summary::File file{f.at("name").get<std::string>(), whole_of(f, "size"), f.at("sha256").get<std::string>()};
                if (!plain_name(file.name, false)) throw damaged(where + ": a file name is not a plain name");
                if (!hex_digest(file.sha256)) throw damaged(where + ": a digest is not 64 hex digits");
                row.files.push_back(std::move(file));
            }
            r.json = json_text(j);
            r.csv = row_csv(j);
            rows.push_back(std::move(r));
        } catch (const nlohmann::json::exception&) {
            throw damaged(where + " lacks a field");
        }
    }
    return rows;
}

fs::path file_path(const fs::path& dir, const IndexRow& row, const Summary::File& file) {
    return row.folder.empty() ? dir / file.name : dir / row.folder / file.name;
}

bool matches(const fs::path& path, const Summary::File& file) {
    const std::optional<FileDigest> d = digest_file(path);
    return d && d->size == file.size && d->sha256 == file.sha256;
}

// Runs work(i) for every i below n on up to `threads` threads.
template <class Work>
void share_out(size_t n, unsigned threads, const Work& work) {
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) work(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<size_t>(threads, n); ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
}

}  // namespace

std::optional<std::vector<IndexRow>> read_index(const fs::path& dir) {
    std::optional<std::vector<ReadRow>> rows = read_rows(dir);
    if (!rows) return std::nullopt;
    std::vector<IndexRow> out;
    for (ReadRow& r : *rows) out.push_back(std::move(r.row));
    return out;
}

CatalogueIndex::CatalogueIndex(const RenderOptions& options, unsigned threads)
    : options_(options),
      dest_(DestinationCheck({INDEX_JSON, INDEX_CSV}).check(options.out)),
      remaining_(options),
      json_(options.items.size()),
      csv_(options.items.size()) {
    remaining_.items.clear();
    std::vector<bool> done(options.items.size(), false);
    if (options.resume) {
        std::optional<std::vector<ReadRow>> old = read_rows(options.out);
        if (old) {
            std::map<std::pair<std::string, uint32_t>, const ReadRow*> by_loop;
            for (const ReadRow& r : *old) by_loop[{r.row.style_id, r.row.beat}] = &r;
            std::vector<const ReadRow*> candidate(options.items.size(), nullptr);
            const std::string format(format_row(options.format).name), extra = options_text(options);
            for (size_t i = 0; i < options.items.size(); ++i) {
                const RenderItem& item = options.items[i];
                const auto at = by_loop.find({std::string(STYLES[item.style].text_id), item.beat});
                if (at == by_loop.end()) continue;
                const IndexRow& row = at->second->row;
                const LoopHead head = loop_head(item.style, item.beat, options.tempo, options.key);
                std::vector<std::string> names;
                for (const Summary::File& f : row.files) names.push_back(f.name);
                if (row.folder == (options.flat ? std::string() : item.name) && row.format == format &&
                    row.rate == options.rate && row.options == extra && row.key == key_text(head.transpose) &&
                    static_cast<float>(row.tempo) == head.tempo && names == loop_written_names(options, item))
                    candidate[i] = at->second;
            }
            // Every file as listed, and none of the loop's other names (left by a different render).
            share_out(options.items.size(), threads, [&](size_t i) {
                if (!candidate[i] || stop_signal() != 0) return;
                const IndexRow& row = candidate[i]->row;
                for (const Summary::File& f : row.files)
                    if (!matches(file_path(options.out, row, f), f)) return;
                const std::vector<std::string> listed = loop_written_names(options, options.items[i]);
                for (const std::string& name : loop_file_names(options, options.items[i])) {
                    if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
                    struct stat st {};
                    const fs::path p = row.folder.empty() ? options.out / name : options.out / row.folder / name;
                    if (::lstat(p.c_str(), &st) == 0) return;
                }
                done[i] = true;
            });
            stop_point();
            for (size_t i = 0; i < options.items.size(); ++i)
                if (done[i]) {
                    json_[i] = candidate[i]->json;
                    csv_[i] = candidate[i]->csv;
                    ++complete_;
                }
        }
    }
    for (size_t i = 0; i < options.items.size(); ++i)
        if (!done[i]) {
            remaining_.items.push_back(options.items[i]);
            place_.push_back(i);
        }
    unwritten_ = complete_ > 0;
}

void CatalogueIndex::add(size_t n, const Summary& summary) {
    const size_t i = place_.at(n);
    const Json row = row_of(options_, options_.items[i], summary);
    json_[i] = json_text(row);
    csv_[i] = row_csv(row);
    unwritten_ = true;
    // A large index is rewritten no more than a tenth of the time.
    const auto now = std::chrono::steady_clock::now();
    if (took_ < std::chrono::milliseconds(20) || now - last_ >= 10 * took_) write();
}

void CatalogueIndex::finish() {
    if (unwritten_) write();
}

void CatalogueIndex::write() {
    const auto start = std::chrono::steady_clock::now();
    std::string json = "[", csv = csv_header();
    bool first = true;
    for (size_t i = 0; i < json_.size(); ++i) {
        if (json_[i].empty()) continue;
        json += (first ? "\n" : ",\n") + json_[i];
        csv += csv_[i];
        first = false;
    }
    json += "\n]\n";

    StagedFolder folder(dest_, {INDEX_JSON, INDEX_CSV});
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{INDEX_JSON, &json}, {INDEX_CSV, &csv}}) {
        OutputFile file = folder.create(name);
        for (size_t at = 0; at < text->size();) {
            const ssize_t n = ::write(file.fd(), text->data() + at, text->size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw WriteError("cannot write \"" + file.shown().string() + "\": " + std::strerror(errno));
            at += static_cast<size_t>(n);
        }
        file.finish();
    }
    folder.commit_each();
    unwritten_ = false;
    last_ = std::chrono::steady_clock::now();
    took_ = last_ - start;
}

bool run_verify(const fs::path& dir, std::ostream& out) {
    const std::optional<std::vector<IndexRow>> rows = read_index(dir);
    if (!rows) throw UsageError("no index in \"" + dir.string() + "\": verify checks a folder a list render wrote");
    std::vector<std::pair<const IndexRow*, const Summary::File*>> files;
    for (const IndexRow& row : *rows)
        for (const Summary::File& f : row.files) files.emplace_back(&row, &f);
    enum class State : uint8_t { same, missing, changed };
    std::vector<State> state(files.size());
    share_out(files.size(), std::min(8u, std::max(1u, std::thread::hardware_concurrency())), [&](size_t k) {
        const fs::path path = file_path(dir, *files[k].first, *files[k].second);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            state[k] = State::missing;
        else if (!matches(path, *files[k].second))
            state[k] = State::changed;
    });
    size_t missing = 0, changed = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        if (state[k] == State::same) continue;
        const IndexRow& row = *files[k].first;
        const std::string shown = row.folder.empty() ? files[k].second->name : row.folder + "/" + files[k].second->name;
        out << (state[k] == State::missing ? "missing: " : "changed: ") << escaped(shown) << '\n';
        ++(state[k] == State::missing ? missing : changed);
    }
    const std::string loops = std::to_string(rows->size()) + (rows->size() == 1 ? " loop" : " loops");
    if (missing + changed == 0)
        out << "all " << files.size() << " files of " << loops << " match the index\n";
    else
        out << missing << " missing and " << changed << " changed of " << files.size() << " files of " << loops
            << '\n';
    return missing + changed == 0;
}

}  // namespace korva::cli
