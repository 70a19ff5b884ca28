// Runs a fuzz target without libFuzzer (compilers other than clang): every seed
// file named on the command line (files, or folders of files), then --runs=N
// inputs mutated from the seeds with a fixed random seed, so a failure repeats.
//   fuzz_x [--runs=N] [--max-len=N] [--seed=N] [--dict=FILE] SEED...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Feeds a fuzz target first with the seeds as they are, then with inputs mutated from them. The
// options name the seed paths and an optional dictionary; the loaded seeds are both run directly
// and handed to the Mutator, which draws every choice from one random generator. Repeating a run
// therefore needs the same seeds in the same order, the same options and the same dictionary. A
// target reports a failure by ending the process, so there is no result to collect here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Weak, so a target without this hook still links; its address is then null, which main tests
// before calling.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

using Bytes = std::string;

struct Options {
  long runs = 1000;
  size_t maxLen = 4096;
  unsigned seed = 1;
  std::vector<Bytes> dict;
  std::vector<std::filesystem::path> seedPaths;
};

Bytes readFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One token of a libFuzzer dictionary line: name="text" with \\, \" and \xNN escapes.
bool parseDictLine(const std::string &line, Bytes &token) {
  // Taking the outermost quotes skips the name before them and keeps escaped quotes inside the
  // token.
  const size_t first = line.find('"'), last = line.rfind('"');
  if (line.empty() || line[0] == '#' || first == std::string::npos || last <= first) return false;
  token.clear();
  for (size_t i = first + 1; i < last; ++i) {
    if (line[i] != '\\' || i + 1 >= last) {
      token += line[i];
    } else if (line[i + 1] == 'x' && i + 3 < last) {
      // For \x41 the two digits give 65, the letter A; i moves 3 here and 1 in the loop, past all
      // four characters.
      token += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      token += line[++i];
    }
  }
  return !token.empty();
}

// An argument that matches no option is taken as a seed path, and loadSeeds passes over a path
// that does not exist.
Options parseOptions(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) o.runs = std::stol(a.substr(7));
    else if (a.rfind("--max-len=", 0) == 0) o.maxLen = std::stoul(a.substr(10));
    else if (a.rfind("--seed=", 0) == 0) o.seed = unsigned(std::stoul(a.substr(7)));
    else if (a.rfind("--dict=", 0) == 0) {
      std::ifstream in(a.substr(7));
      for (std::string line; std::getline(in, line);)
        if (Bytes t; parseDictLine(line, t)) o.dict.push_back(t);
    } else o.seedPaths.emplace_back(a);
  }
  return o;
}

std::vector<Bytes> loadSeeds(const Options &o) {
  std::vector<Bytes> seeds;
  for (const auto &p : o.seedPaths) {
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (const auto &e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());  // same order on every run
      for (const auto &f : files) seeds.push_back(readFile(f));
    } else if (std::filesystem::is_regular_file(p)) {
      seeds.push_back(readFile(p));
    }
  }
  // One empty input stands in when nothing was loaded, so the Mutator has an element to pick.
  if (seeds.empty()) seeds.emplace_back();
  return seeds;
}

// Keeps references to the options and seeds, so both must outlive it, as they do in main.
class Mutator {
 public:
  Mutator(const Options &o, const std::vector<Bytes> &seeds) : o_(o), seeds_(seeds), rng_(o.seed) {}

  Bytes next() {
    Bytes b = seeds_[pick(seeds_.size())];
    // One to four mutations are stacked; the length cut comes after them, so an input may grow
    // past maxLen in between.
    const int steps = 1 + int(pick(4));
    for (int i = 0; i < steps; ++i) mutate(b);
    if (b.size() > o_.maxLen) b.resize(o_.maxLen);
    return b;
  }

 private:
  // Gives 0 to n - 1, and 0 without a draw when n is 0.
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
  char anyByte() { return char(pick(256)); }

  void mutate(Bytes &b) {
    // The range includes the end position, so insertions can also append and an empty input can
    // grow.
    const size_t at = pick(b.size() + 1);
    switch (pick(7)) {
      case 0:
        // Flips a single bit: bit 5 turns A (0x41) into a (0x61).
        if (!b.empty()) b[pick(b.size())] ^= char(1u << pick(8));
        break;
      case 1:
        if (!b.empty()) b[pick(b.size())] = anyByte();
        break;
      case 2: b.insert(at, 1, anyByte()); break;
      case 3:
        // Removes 1 to 8 bytes; erase stops at the end of the string by itself.
        if (!b.empty()) b.erase(pick(b.size()), 1 + pick(8));
        break;
      case 4:
        if (!o_.dict.empty()) b.insert(at, o_.dict[pick(o_.dict.size())]);
        break;
      case 5: {  // splice in a piece of another seed
        const Bytes &other = seeds_[pick(seeds_.size())];
        // With 10 bytes and from at 7, the piece is 0 to 3 bytes long.
        const size_t from = pick(other.size() + 1);
        b.insert(at, other.substr(from, pick(other.size() - from + 1)));
        break;
      }
      default: b.resize(pick(b.size() + 1)); break;
    }
  }

  const Options &o_;
  const std::vector<Bytes> &seeds_;
  std::mt19937 rng_;
};

void runOne(const Bytes &b) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(b.data()), b.size()); }

}  // namespace

int main(int argc, char **argv) {
  // Runs before the options are parsed, because the hook gets pointers to argc and argv and may
  // change them.
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const Options o = parseOptions(argc, argv);
  const std::vector<Bytes> seeds = loadSeeds(o);
  for (const Bytes &s : seeds) runOne(s);
  Mutator m(o, seeds);
  // With --runs=0 only the seeds are replayed.
  for (long i = 0; i < o.runs; ++i) runOne(m.next());
  std::printf("Done: %zu seeds and %ld mutated inputs\n", seeds.size(), o.runs);
  return 0;
}
