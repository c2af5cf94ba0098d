// kivomkvxix ARCHIVE...: writes the search indexes of each library archive
// (fulltext.vxx, title.vxx, ctw.vxx, docno.vxx, topictitle.vxx,
// folder.vxx) and the instant search's metadata members (*_metadata.txt)
// from its HTML members into the archive, replacing earlier ones. They are
// stored uncompressed, so the daemon maps the indexes.
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/vxix/libraryindex.h"

namespace {

bool readMember(zip_t* zip, zip_uint64_t index, std::string& data) {
  zip_stat_t st;
  if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  zip_file_t* f = zip_fopen_index(zip, index, 0);
  if (!f) return false;
  data.resize(st.size);
  zip_int64_t n = st.size ? zip_fread(f, data.data(), st.size) : 0;
  zip_fclose(f);
  return n == static_cast<zip_int64_t>(st.size);
}

// What goes into the archive: each index in a temporary file of its own
// (libzip closes it), the metadata as bytes.
struct Members {
  std::vector<std::pair<std::string, std::FILE*>> indexes;
  std::map<std::string, std::string> metadata;
  ~Members() {
    for (auto& [name, file] : indexes)
      if (file) std::fclose(file);
  }
};

// One member at a time into the builder, which is gone before the archive
// is written: the indexes wait in files, not in memory.
bool buildIndexes(zip_t* zip, const std::string& path, Members& members) {
  kivo::tools::LibraryIndexBuilder builder;
  std::string data;
  zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || !readMember(zip, static_cast<zip_uint64_t>(i), data)) {
      std::fprintf(stderr, "kivomkvxix: cannot read member %lld of %s\n", static_cast<long long>(i), path.c_str());
      return false;
    }
    zip_uint32_t length = 0;
    const char* comment = zip_file_get_comment(zip, static_cast<zip_uint64_t>(i), &length, ZIP_FL_ENC_RAW);
    builder.addMember(name, data, comment ? std::string_view(comment, length) : std::string_view());
  }
  for (const auto& [name, writer] : builder.indexWriters()) {
    std::FILE* file = std::tmpfile();
    if (file) members.indexes.emplace_back(name, file);
    if (!file || !writer->write(file) || std::fseek(file, 0, SEEK_SET) != 0) {
      std::fprintf(stderr, "kivomkvxix: cannot write %s for %s: %s\n", name.c_str(), path.c_str(), std::strerror(errno));
      return false;
    }
  }
  members.metadata = builder.takeMetadata();
  return true;
}

// Adds a member stored uncompressed with the archive's time stamp; false
// after a message.
bool addStored(zip_t* zip, const std::string& path, const std::string& name, zip_source_t* source,
               const zip_stat_t* stamp) {
  zip_int64_t at = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW) : -1;
  if (at < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0) != 0 ||
      (stamp && zip_file_set_mtime(zip, static_cast<zip_uint64_t>(at), stamp->mtime, 0) != 0)) {
    std::fprintf(stderr, "kivomkvxix: cannot add %s to %s: %s\n", name.c_str(), path.c_str(), zip_strerror(zip));
    if (source && at < 0) zip_source_free(source);
    return false;
  }
  return true;
}

int indexArchive(const std::string& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  if (!zip) {
    std::fprintf(stderr, "kivomkvxix: cannot open %s (libzip error %d)\n", path.c_str(), error);
    return 1;
  }
  // The indexes take the archive's own time stamp, so a build is repeatable.
  zip_stat_t first;
  const bool stamped = zip_stat_index(zip, 0, 0, &first) == 0 && (first.valid & ZIP_STAT_MTIME);
  // The files and buffers must live until zip_close has written them.
  Members members;
  if (!buildIndexes(zip, path, members)) {
    zip_discard(zip);
    return 1;
  }
  for (auto& [name, file] : members.indexes) {
    zip_source_t* source = zip_source_filep(zip, file, 0, -1);
    if (source) file = nullptr;  // the source closes it
    if (!addStored(zip, path, name, source, stamped ? &first : nullptr)) {
      zip_discard(zip);
      return 1;
    }
  }
  for (const auto& [name, bytes] : members.metadata) {
    if (!addStored(zip, path, name, zip_source_buffer(zip, bytes.data(), bytes.size(), 0), stamped ? &first : nullptr)) {
      zip_discard(zip);
      return 1;
    }
  }
  if (zip_close(zip) != 0) {
    std::fprintf(stderr, "kivomkvxix: cannot write %s: %s\n", path.c_str(), zip_strerror(zip));
    zip_discard(zip);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kivomkvxix ARCHIVE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i)
    if (indexArchive(argv[i]) != 0) return 1;
  return 0;
}
