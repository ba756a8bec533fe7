// The settings store's file reader over any bytes: the bytes become a store file, which is
// loaded as the program loads its settings. A file the reader takes must come back unchanged
// through the store's own text form (written, loaded again, written again); every key and value
// is read; then a value is written and the store flushed, which replaces the file (or, for a
// damaged file, writes beside the copy it was renamed to).
// A violation aborts, which libFuzzer reports as a finding.
//
// Everything happens in a temporary folder of the process's own, emptied after every input and
// removed at exit.
#include "platform/registry.h"
#include "testing/fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quarn;
namespace fs = std::filesystem;

const fuzzing::ScratchFolder& folder()
{
    static const fuzzing::ScratchFolder f("quarn-settings-fuzz");
    return f;
}

void write(const fs::path& file, const void* data, size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads every value below the key, a bounded number of keys deep and wide.
void walk(const Registry& store, const std::string& path, int depth, int& budget)
{
    if (depth > 64 || budget <= 0)
        return;
    for (const std::string& name : store.valueNames(path)) {
        if (--budget <= 0)
            return;
        RegistryData data;
        if (store.read(path, name, data) != RegistryStatus::Ok)
            std::abort(); // a listed value can be read
        (void)store.readDword(path, name, 0);
        (void)store.readString(path, name, "");
        (void)store.readBinary(path, name);
    }
    for (const std::string& key : store.subKeyNames(path)) {
        // A name holding a backslash (written escaped in the file) cannot be part of a path.
        if (key.find('\\') != std::string::npos)
            continue;
        const std::string below = path.empty() ? key : path + "\\" + key;
        if (!store.keyExists(below))
            std::abort(); // a listed key exists
        walk(store, below, depth + 1, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The store's traces of damaged files would flood the fuzzer's output.
    static const bool quiet = (Registry::setTrace([](const char*) {}), true);
    (void)quiet;
    const fuzzing::ScratchFolder& f = folder();
    if (f.path().empty())
        return 0;
    const fs::path file = f.path() / "user.ini";
    write(file, data, size);
    {
        Registry store(file);
        int budget = 20000;
        walk(store, "", 0, budget);
        if (store.loadStatus() == RegistryStatus::Ok) {
            // What was taken survives the store's own text form.
            const std::string text = store.serialize();
            const fs::path copy = f.path() / "copy.ini";
            write(copy, text.data(), text.size());
            Registry again(copy);
            if (again.loadStatus() != RegistryStatus::Ok || again.serialize() != text)
                std::abort();
        }
        (void)store.writeDword("Software\\Fuzz", "value", 7);
        (void)store.flush();
        if (store.loadStatus() != RegistryStatus::ReadError
            && store.readDword("Software\\Fuzz", "value", 0) != 7)
            std::abort();
    }
    f.empty();
    return 0;
}
