// The benchmarks' generated corpus: pages of plain technical prose, varied
// (sentences from templates, words by a skewed distribution over common
// words, made-up terms and product codes) and the same from one seed, with
// the number of pages each word appears in, so that queries of a chosen hit
// count can be picked.
#pragma once
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::bench {

struct Page {
  std::string name;   // member name, "p00042.html"
  std::string title;
  std::string text;   // paragraphs separated by "\n\n"; words of letters and digits only
};

class Corpus {
 public:
  // `words`: about that many words per page on average.
  Corpus(int pages, int words, unsigned seed);

  const std::vector<Page>& pages() const { return pages_; }
  size_t bytes() const { return bytes_; }
  size_t vocabulary() const { return pageCount_.size(); }
  // The word (upper case) whose page count is nearest to `hits`, and that count.
  std::pair<std::string, int> wordWithHits(int hits) const;
  // A prefix of `length` letters shared by many words.
  std::string busyPrefix(size_t length) const;

  // The page as the library holds it: a title and the body between the
  // markers the index builder reads.
  static std::string html(const Page& page);

 private:
  std::vector<Page> pages_;
  size_t bytes_ = 0;
  std::unordered_map<std::string, int> pageCount_;
};

// Writes the corpus as plain files: `dir`/pages/<name> (HTML) and
// `dir`/corpus.tsv (name TAB text, one page a line, for the SQLite shell).
bool writeCorpusFiles(const Corpus& corpus, const std::string& dir);

// Peak memory and wall time of one program run to its end.
struct RunCost {
  int code = -1;
  double seconds = 0;
  long maxRssKb = 0;
};
RunCost runMeasured(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                    const std::string& inputFile = "");

// Resident size of a running process in kB (VmRSS), 0 when unknown.
long residentKb(int pid);

// The median time of `runs` calls, in milliseconds.
double medianMs(int runs, const std::function<void()>& call);
// The median times of several calls taken in turn, one of each per round, so
// that a burst of load on the shared machine falls on all of them alike.
std::vector<double> medianMsInTurn(int rounds, const std::vector<std::function<void()>>& calls);

// "ours peer ratio" table lines.
void printHeader(const char* title);
void printRow(const std::string& what, double ours, double peer, const char* unit);

}  // namespace kivo::bench
