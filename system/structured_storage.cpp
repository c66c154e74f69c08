/*
 * Reads a compound file whole into a tree of DocNode objects through libgsf, lets elements change
 * that tree in memory, and writes the whole tree back through AtomicFile::Replace on a commit. An
 * element holds a DocHandle, which ties a node, an access mode and a seek position to the shared
 * DocFile. Operations on an open element lock that DocFile, check that the node is not gone, and
 * check access where they need it before they touch the tree. Changes set a flag, which Commit
 * clears after writing and Revert clears after restoring the last committed tree.
 */
#include "system/structured_storage.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-impl.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "system/atomic_file.h"
#include "system/system_error.h"

namespace bastrel {

// ---- The document in memory ----

struct DocNode {
  std::string name;
  bool storage = false;
  std::string data;  // a stream's bytes
  std::vector<std::shared_ptr<DocNode>> children;
  DocClassId clsid{};
  int64_t ctime = 0;
  int64_t mtime = 0;
  // Destroyed, or taken away by a revert: its elements fail from then on.
  bool gone = false;
};

// One open document, shared by the handles of its elements. Commit and Revert take no lock
// themselves: the calling element holds the mutex, while the constructor and destructor run when
// nobody else has the document.
struct DocFile {
  ~DocFile();
  void Commit(uint32_t flags);
  void Revert();
  void Remember();

  // Not recursive: code that holds it must not call an element method that takes it again.
  std::mutex mutex;
  std::string path;
  uint32_t mode = 0;
  bool writable = false;
  std::shared_ptr<DocNode> root;       // what the elements work on
  std::shared_ptr<DocNode> committed;  // what the file holds
  // Whoever alters the tree must set this, or Commit returns without writing and Revert without
  // restoring.
  bool changed = false;
  // The file as this document last read or wrote it.
  struct stat seen {};
  bool haveSeen = false;
};

// One opening of an element. Copies of an element object share the handle and so its seek
// position, while two separate openings of one stream have a position each but work on the same
// bytes. The links to parent and file keep the ancestors and the document alive for as long as a
// child is open.
struct DocHandle {
  std::shared_ptr<DocFile> file;
  std::shared_ptr<DocNode> node;
  std::shared_ptr<DocHandle> parent;  // null for the root
  uint32_t mode = 0;
  // The root is 0 and an element directly below it is 1.
  int depth = 0;
  uint64_t position = 0;  // a stream's seek position
};

namespace {

// Deeper trees are refused: every walk here recurses once per level.
constexpr int kMaxDepth = 100;
// A stream's length is 32 bits in the file's directory.
constexpr uint64_t kMaxStream = 0xFFFFFFFFu;
// A compound file's directory entry has room for 32 UTF-16 units, the closing null included.
constexpr size_t kMaxNameUnits = 31;

[[noreturn]] void Throw(uint32_t code) { throw SystemError(static_cast<int>(code)); }

DocHandle& Need(const std::shared_ptr<DocHandle>& handle) {
  if (!handle) Throw(E_POINTER);
  return *handle;
}

// A removed node stays in memory while a handle refers to it, so the flag is what tells a caller
// that its element is no longer part of the document.
void CheckAlive(const DocHandle& h) {
  if (h.node->gone) Throw(STG_E_REVERTED);
}

// Both must allow it: the document opened for writing, and this element's own mode. The low two
// bits of a mode hold the access kind.
bool CanWrite(const DocHandle& h) { return h.file->writable && (h.mode & 3) != STGM_READ; }
bool CanRead(const DocHandle& h) { return (h.mode & 3) != STGM_WRITE; }

void NeedWrite(const DocHandle& h) {
  if (!CanWrite(h)) Throw(STG_E_ACCESSDENIED);
}
void NeedRead(const DocHandle& h) {
  if (!CanRead(h)) Throw(STG_E_ACCESSDENIED);
}

// Refuses access value 3, which is neither read, write nor both, and STGM_CREATE together with
// read access.
void CheckMode(uint32_t mode) {
  // Starting afresh is a change.
  if ((mode & 3) == 3 || ((mode & STGM_CREATE) != 0 && (mode & 3) == STGM_READ)) Throw(STG_E_INVALIDFLAG);
}

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// The number of UTF-16 units of a UTF-8 text; -1 when it is not UTF-8.
long Utf16Units(const std::string& s) {
  long units = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // in lead position matches no case and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return -1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
    // A four-byte sequence lies beyond the 16-bit range and takes a surrogate pair. One ASCII
    // letter, one three-byte character and one four-byte character count 1 + 1 + 2 = 4 units from
    // 8 bytes.
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// Returns a checked copy of the name or throws STG_E_INVALIDNAME. The lower bound of one unit
// catches both the empty name and the -1 of a text that is not UTF-8.
std::string CheckName(const char* name) {
  if (name == nullptr) Throw(STG_E_INVALIDNAME);
  std::string text(name);
  long units = Utf16Units(text);
  if (units < 1 || static_cast<size_t>(units) > kMaxNameUnits || text.find_first_of("/\\:!") != std::string::npos)
    Throw(STG_E_INVALIDNAME);
  return text;
}

// Folds ASCII letters only, so "Data" equals "DATA", while letters outside ASCII must match byte
// for byte. Folding keeps the length, so texts of different sizes can be told apart at once.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Returns the first match or the end of the list. The iterator goes stale as soon as the children
// list grows or shrinks.
std::vector<std::shared_ptr<DocNode>>::iterator Find(DocNode& storage, const std::string& name) {
  return std::find_if(storage.children.begin(), storage.children.end(),
                      [&](const std::shared_ptr<DocNode>& child) { return SameName(child->name, name); });
}

void MarkGone(DocNode& node) {
  node.gone = true;
  for (auto& child : node.children) MarkGone(*child);
}

// A deep copy that shares no node with its source, so later edits to one tree do not show in the
// other. The gone flag is not carried over: a clone starts alive.
std::shared_ptr<DocNode> Clone(const DocNode& node) {
  auto copy = std::make_shared<DocNode>();
  copy->name = node.name;
  copy->storage = node.storage;
  copy->data = node.data;
  copy->clsid = node.clsid;
  copy->ctime = node.ctime;
  copy->mtime = node.mtime;
  for (const auto& child : node.children) copy->children.push_back(Clone(*child));
  return copy;
}

// Counts levels of storages below the node; streams add nothing. A storage with only streams has
// height 0, one that holds such a storage has height 1.
int Height(const DocNode& node) {
  int height = 0;
  for (const auto& child : node.children)
    if (child->storage) height = std::max(height, 1 + Height(*child));
  return height;
}

// Compares nodes by address, not by name, and counts the tree's own top node as contained.
bool Contains(const DocNode& tree, const DocNode* node) {
  if (&tree == node) return true;
  for (const auto& child : tree.children)
    if (Contains(*child, node)) return true;
  return false;
}

void Resize(std::string& data, uint64_t size) {
  if (size > kMaxStream) Throw(STG_E_MEDIUMFULL);
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    Throw(STG_E_INSUFFICIENTMEMORY);
  }
}

// Writes at `position`, growing the stream (zeros in any gap).
void WriteAt(std::string& data, uint64_t position, const void* bytes, uint32_t size) {
  if (size == 0) return;
  uint64_t end = position + size;
  // Writing inside the present length keeps the tail. With 4 bytes of data, 2 bytes written at
  // position 6 make the end 8, and bytes 4 and 5 become zero.
  if (end > data.size()) Resize(data, end);
  memcpy(&data[static_cast<size_t>(position)], bytes, size);
}

// ---- The file through libgsf ----

void InitGsf() {
  static std::once_flag once;
  // Parse and Serialize both come through here, possibly from several threads, and the setup must
  // run once before other libgsf calls.
  std::call_once(once, [] {
    gsf_init();
    // A damaged file is reported through the result code; libgsf's own
    // complaints about it would only fill standard error.
    for (const char* domain : {"libgsf", "libgsf:msole"})
      g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

template <typename T>
struct GUnref {
  // Drops the one reference that the smart pointer owns, so a GObject is released on every way
  // out, a throw included.
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// Fills a node from an open libgsf directory and recurses into storages. The root comes in at
// depth 0, so storages down to depth 100 are accepted. Creation times are not read, so ctime stays
// 0 for what comes from a file.
void ReadStorage(GsfInfile* dir, DocNode& node, int depth) {
  if (depth > kMaxDepth) Throw(STG_E_DOCFILECORRUPT);
  if (GSF_IS_INFILE_MSOLE(dir)) gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), node.clsid.data());
  if (GDateTime* modified = gsf_input_get_modtime(GSF_INPUT(dir))) node.mtime = g_date_time_to_unix(modified);
  int count = gsf_infile_num_children(dir);
  for (int i = 0; i < count; ++i) {
    GPtr<GsfInput> input(gsf_infile_child_by_index(dir, i));
    const char* name = gsf_infile_name_by_index(dir, i);
    if (!input || name == nullptr) Throw(STG_E_DOCFILECORRUPT);
    auto child = std::make_shared<DocNode>();
    child->name = name;
    // The object's type alone does not tell a stream from a storage in a compound file, since
    // libgsf uses the same class for both. A stream reports a negative number of children, while
    // an empty storage reports 0.
    child->storage = GSF_IS_INFILE(input.get()) && gsf_infile_num_children(GSF_INFILE(input.get())) >= 0;
    if (child->storage) {
      ReadStorage(GSF_INFILE(input.get()), *child, depth + 1);
    } else {
      gsf_off_t size = gsf_input_size(input.get());
      if (size < 0 || static_cast<uint64_t>(size) > kMaxStream) Throw(STG_E_DOCFILECORRUPT);
      Resize(child->data, static_cast<uint64_t>(size));
      for (gsf_off_t done = 0; done < size;) {
        // Reads straight into the sized string, at most 65536 bytes at a time: 150000 bytes take
        // steps of 65536, 65536 and 18928.
        size_t chunk = static_cast<size_t>(std::min<gsf_off_t>(size - done, 1 << 16));
        if (gsf_input_read(input.get(), chunk, reinterpret_cast<guint8*>(&child->data[done])) == nullptr)
          Throw(STG_E_DOCFILECORRUPT);
        done += static_cast<gsf_off_t>(chunk);
      }
    }
    node.children.push_back(child);
  }
}

std::shared_ptr<DocNode> Parse(const std::string& bytes) {
  InitGsf();
  GPtr<GsfInput> input(
      gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), static_cast<gsf_off_t>(bytes.size()), FALSE));
  GError* error = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
  if (error != nullptr) g_error_free(error);
  if (!ole) Throw(STG_E_INVALIDHEADER);
  auto root = std::make_shared<DocNode>();
  root->storage = true;
  ReadStorage(ole.get(), *root, 0);
  return root;
}

// A class id of zero bytes counts as not set: WriteStorage then writes none, and Merge keeps the
// destination's own.
bool HasClass(const DocNode& node) {
  return std::any_of(node.clsid.begin(), node.clsid.end(), [](uint8_t b) { return b != 0; });
}

void WriteStorage(GsfOutfile* dir, const DocNode& node) {
  if (HasClass(node) && GSF_IS_OUTFILE_MSOLE(dir))
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dir), node.clsid.data());
  for (const auto& child : node.children) {
    // Children are written in list order and each is closed before its parent, because the
    // recursion returns first.
    GPtr<GsfOutput> output(gsf_outfile_new_child(dir, child->name.c_str(), child->storage));
    if (!output) Throw(STG_E_WRITEFAULT);
    // Zero stands for a time that is not known, and none is written for it.
    if (child->mtime != 0) {
      GDateTime* modified = g_date_time_new_from_unix_utc(child->mtime);
      if (modified != nullptr) {
        gsf_output_set_modtime(output.get(), modified);
        g_date_time_unref(modified);
      }
    }
    // An empty stream skips the write but is still created and closed, so it exists in the file
    // with length 0.
    if (child->storage) {
      WriteStorage(GSF_OUTFILE(output.get()), *child);
    } else if (!child->data.empty()) {
      auto bytes = reinterpret_cast<const guint8*>(child->data.data());
      if (!gsf_output_write(output.get(), child->data.size(), bytes)) Throw(STG_E_WRITEFAULT);
    }
    if (!gsf_output_close(output.get())) Throw(STG_E_WRITEFAULT);
  }
}

std::string Serialize(const DocNode& root) {
  InitGsf();
  GPtr<GsfOutput> sink(gsf_output_memory_new());
  {
    GPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
    if (!ole) Throw(STG_E_WRITEFAULT);
    WriteStorage(ole.get(), root);
    // Closing the root is what completes the compound file in the memory sink, so the bytes may be
    // fetched only after it.
    if (!gsf_output_close(GSF_OUTPUT(ole.get()))) Throw(STG_E_WRITEFAULT);
  }
  if (!gsf_output_is_closed(sink.get())) gsf_output_close(sink.get());
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  gsf_off_t size = gsf_output_size(sink.get());
  // The buffer belongs to the sink and goes with it, hence the copy that is returned.
  if (bytes == nullptr || size <= 0) Throw(STG_E_WRITEFAULT);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

// The file's bytes; false when there is no such file.
bool ReadFile(const std::string& path, std::string& bytes, struct stat& st) {
  // Not blocking: a FIFO must not hang the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Only a missing file counts as absent. Other failures, such as no permission, must throw, or
    // the caller would take the document for new and write over it.
    if (errno == ENOENT) return false;
    throw SystemError::FromErrno(errno);
  }
  // Asks the open descriptor rather than the path, so the details describe the very file that is
  // read, even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Throw(STG_E_INVALIDHEADER);
  }
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may set errno itself.
      int err = errno;
      close(fd);
      throw SystemError::FromErrno(err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Device and inode reveal a file that was swapped for another, size and modification time one that
// was edited in place.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A new element in a storage.
std::shared_ptr<DocNode> AddChild(DocHandle& parent, const std::string& name, bool storage) {
  NeedWrite(parent);
  // Only storages are limited; a stream may still be added to a storage at depth 100.
  if (storage && parent.depth + 1 > kMaxDepth) Throw(STG_E_INVALIDFUNCTION);
  auto node = std::make_shared<DocNode>();
  node->name = name;
  node->storage = storage;
  if (storage) node->ctime = node->mtime = Now();
  parent.node->children.push_back(node);
  parent.node->mtime = Now();
  parent.file->changed = true;
  return node;
}

void RemoveChild(DocHandle& parent, std::shared_ptr<DocNode> node) {  // a copy: it may be a slot of the list
  auto& children = parent.node->children;
  auto at = std::find(children.begin(), children.end(), node);
  if (at == children.end()) Throw(STG_E_FILENOTFOUND);
  children.erase(at);
  // Marks the whole subtree, so handles open anywhere below the removed element fail from now on
  // too.
  MarkGone(*node);
  parent.node->mtime = Now();
  parent.file->changed = true;
}

// Opens the element of that name below the parent, creating it (or, with
// STGM_CREATE, replacing it) when needed.
std::shared_ptr<DocHandle> OpenChild(const std::shared_ptr<DocHandle>& parentHandle, const char* name, uint32_t mode,
                                     bool storage) {
  DocHandle& parent = Need(parentHandle);
  std::lock_guard<std::mutex> lock(parent.file->mutex);
  CheckAlive(parent);
  CheckMode(mode);
  std::string text = CheckName(name);
  // A child cannot be opened for writing through a parent that may not be written.
  if ((mode & 3) != STGM_READ && !CanWrite(parent)) Throw(STG_E_ACCESSDENIED);
  auto at = Find(*parent.node, text);
  std::shared_ptr<DocNode> node = at != parent.node->children.end() ? *at : nullptr;
  // Removal comes before the kind is compared, so with STGM_CREATE a new stream may take the place
  // of a storage of the same name, whose whole subtree goes. Without the flag, a difference in
  // kind is an error.
  if (node && (mode & STGM_CREATE) != 0) {
    NeedWrite(parent);
    RemoveChild(parent, node);
    node.reset();
  }
  if (node && node->storage != storage) Throw(STG_E_FILEALREADYEXISTS);
  // A missing name is created even when the mode asks for reading, provided that the parent may be
  // written; otherwise AddChild refuses access.
  if (!node) node = AddChild(parent, text, storage);
  auto handle = std::make_shared<DocHandle>();
  handle->file = parent.file;
  handle->node = node;
  handle->parent = parentHandle;
  handle->mode = mode;
  handle->depth = parent.depth + 1;
  return handle;
}

// The two documents' locks (one when they are the same).
class BothLocked {
 public:
  // Locking one mutex twice from the same thread is undefined, so b_ stays null when both are one
  // document.
  BothLocked(DocFile& a, DocFile& b) : a_(a), b_(&a == &b ? nullptr : &b) {
    if (b_ != nullptr) {
      // Takes both without deadlock, even when another thread copies between the same two
      // documents in the opposite direction.
      std::lock(a_.mutex, b_->mutex);
    } else {
      a_.mutex.lock();
    }
  }
  ~BothLocked() {
    a_.mutex.unlock();
    if (b_ != nullptr) b_->mutex.unlock();
  }
  BothLocked(const BothLocked&) = delete;
  BothLocked& operator=(const BothLocked&) = delete;

 private:
  DocFile& a_;
  DocFile* b_;
};

// Copies the storage `from` into `into`: streams replace, storages merge.
void Merge(const DocNode& from, DocNode& into) {
  // The destination keeps what the source lacks. Where names match and the kinds agree, its node
  // and spelling stay: "DATA" copied over "Data" replaces the bytes and leaves the name "Data".
  if (HasClass(from)) into.clsid = from.clsid;
  for (const auto& child : from.children) {
    auto at = Find(into, child->name);
    if (at != into.children.end() && (*at)->storage == child->storage) {
      if (child->storage) {
        Merge(*child, **at);
      } else {
        (*at)->data = child->data;  // open elements of the stream see the copy
      }
      continue;
    }
    if (at != into.children.end()) {
      // Same name but another kind: the old element cannot take the content, so it is dropped with
      // its subtree and a clone takes its place.
      MarkGone(**at);
      into.children.erase(at);
    }
    into.children.push_back(Clone(*child));
  }
  into.mtime = Now();
}

}  // namespace

// ---- The document ----

DocFile::~DocFile() {
  // Direct mode: what was not committed is committed as the last element
  // goes; nobody is left to hear of a failure.
  if (changed && writable && (mode & STGM_TRANSACTED) == 0) {
    // An exception that leaves a destructor ends the process, so a failed write must be swallowed
    // here.
    try {
      Commit(STGC_DEFAULT);
    } catch (...) {
    }
  }
}

// Failure only clears haveSeen, after which a commit with STGC_ONLYIFCURRENT is refused until a
// later one succeeds in looking at the file.
void DocFile::Remember() { haveSeen = stat(path.c_str(), &seen) == 0; }

void DocFile::Commit(uint32_t flags) {
  if (!writable || !changed) return;
  // Compares the file on disk with what was last seen and refuses to overwrite somebody else's
  // change. Without the flag, the last writer wins.
  if ((flags & STGC_ONLYIFCURRENT) != 0) {
    struct stat now {};
    if (!haveSeen || stat(path.c_str(), &now) != 0 || !SameFile(now, seen)) Throw(STG_E_NOTCURRENT);
  }
  // The complete image is built in memory first, so a failure to serialize leaves the file
  // untouched.
  std::string bytes = Serialize(*root);
  try {
    AtomicFile::Replace(path, bytes);
  } catch (std_error::Error& e) {
    e.Clarify("Cannot write %s", path.c_str());
    throw;
  }
  // Reached only after the file was replaced. When that fails, changed stays set and the old
  // committed tree stays, so the caller can commit again or revert.
  committed = Clone(*root);
  changed = false;
  Remember();
}

// Elements open below the root fail afterwards, even those whose content had not changed, because
// their nodes are replaced by new ones.
void DocFile::Revert() {
  if (!changed) return;
  // The root stays (its elements keep working); everything under it comes
  // back from the last commit.
  for (auto& child : root->children) MarkGone(*child);
  // Works on a clone, since the children are moved out of it and the committed tree must be intact
  // for the next revert.
  auto restored = Clone(*committed);
  root->children = std::move(restored->children);
  root->clsid = restored->clsid;
  root->mtime = restored->mtime;
  changed = false;
}

// ---- Statistics and enumeration ----

struct DocAccess {
  static const std::shared_ptr<DocHandle>& HandleOf(const DocElement& element) { return element.handle_; }
  // The name is passed separately because the root reports the file's path instead of its node
  // name, which is empty. A storage reports size 0.
  static void Fill(DocStat& stat, const DocNode& node, const std::string& name, uint32_t mode) {
    stat.name_ = name;
    stat.type_ = node.storage ? STGTY_STORAGE : STGTY_STREAM;
    stat.size_ = node.storage ? 0 : node.data.size();
    stat.mode_ = mode;
    stat.clsid_ = node.clsid;
    stat.ctime_ = CTime(node.ctime);
    stat.mtime_ = CTime(node.mtime);
  }
  // Takes a snapshot, sorted by name without regard to case. Elements added or removed later do
  // not show in it.
  static std::unique_ptr<DocStorageEnum> Enumerate(const DocNode& node) {
    auto e = std::make_unique<DocStorageEnum>();
    for (const auto& child : node.children) {
      DocStat stat;
      Fill(stat, *child, child->name, 0);
      e->elements_.push_back(std::move(stat));
    }
    std::sort(e->elements_.begin(), e->elements_.end(),
              [](const DocStat& a, const DocStat& b) { return strcasecmp(a.name_.c_str(), b.name_.c_str()) < 0; });
    return e;
  }
};

// After a successful step next_ is one past the current element, so Current reads index next_ - 1.
// Past the end, valid_ turns false and Current falls back to none_.
bool DocStorageEnum::Next() {
  valid_ = next_ < elements_.size();
  if (valid_) ++next_;
  return valid_;
}

const DocStat& DocStorageEnum::Current() const { return valid_ ? elements_[next_ - 1] : none_; }

// ---- DocElement ----

DocElement::DocElement(std::shared_ptr<DocHandle> handle, uint32_t mode) : handle_(std::move(handle)), mode_(mode) {
  // Must read handle_, not the parameter, which was moved from and is null by now.
  if (handle_) name_ = handle_->parent ? handle_->node->name : handle_->file->path;
}

DocElement::DocElement(const DocElement& other) : handle_(other.handle_), mode_(other.mode_), name_(other.name_) {}

DocElement& DocElement::operator=(const DocElement& other) {
  if (this != &other) {
    handle_ = other.handle_;
    mode_ = other.mode_;
    name_ = other.name_;
    // The cached statistics describe the former element; references handed out by Stat end here.
    stat_.reset();
  }
  return *this;
}

DocElement::~DocElement() = default;

const std::string& DocElement::get_Name() const { return name_; }

// Gives a new object on the parent's own handle, with the mode the parent was opened with. Null
// for the root.
std::unique_ptr<DocStorage> DocElement::get_Parent() const {
  if (!handle_ || !handle_->parent) return nullptr;
  return std::unique_ptr<DocStorage>(new DocStorage(handle_->parent));
}

void DocElement::Commit(uint32_t flags) {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  // Whichever element calls it, the whole document is written, not just the part below that
  // element.
  h.file->Commit(flags);
}

void DocElement::Revert() {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  h.file->Revert();
}

namespace {
// The element's name now (another object of it may have renamed it).
std::string CurrentName(DocHandle& h) {
  // Released on return, before the caller goes on to RenameElement or DestroyElement, which lock
  // the same mutex.
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  return h.node->name;
}
}  // namespace

// Works through the parent, so it is the parent's mode that must allow writing, not this
// element's. The root has no parent and gives false.
bool DocElement::Rename(const char* name) {
  DocHandle& h = Need(handle_);
  if (!h.parent) return false;
  DocStorage(h.parent).RenameElement(CurrentName(h).c_str(), name);
  name_ = name;
  return true;
}

bool DocElement::Destroy() {
  DocHandle& h = Need(handle_);
  if (!h.parent) return false;
  DocStorage(h.parent).DestroyElement(CurrentName(h).c_str());
  return true;
}

// The result lives in this object and is overwritten by its next Stat call, so a caller who needs
// it longer must copy it.
const DocStat& DocElement::Stat() {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  if (!stat_) stat_ = std::make_unique<DocStat>();
  *stat_ = DocStat();
  DocAccess::Fill(*stat_, *h.node, h.parent ? h.node->name : h.file->path, mode_);
  return *stat_;
}

// ---- DocStorage ----

DocStorage::DocStorage(std::shared_ptr<DocHandle> handle) : DocElement(handle, handle->mode) {}

DocStorage::DocStorage(const char* file, int mode) {
  uint32_t m = static_cast<uint32_t>(mode);
  CheckMode(m);
  if (file == nullptr || *file == '\0') Throw(STG_E_INVALIDNAME);
  auto doc = std::make_shared<DocFile>();
  doc->path = file;
  doc->mode = m;
  doc->writable = (m & 3) != STGM_READ;
  try {
    std::string bytes;
    struct stat st {};
    // With STGM_CREATE the old file is not even read, so its content does not matter, damaged or
    // not.
    bool exists = (m & STGM_CREATE) == 0 && ReadFile(doc->path, bytes, st);
    if (exists) {
      doc->root = Parse(bytes);
      doc->seen = st;
      doc->haveSeen = true;
    } else {
      // Not there (or to be replaced): a new, empty compound file.
      if (!doc->writable) Throw(STG_E_FILENOTFOUND);
      doc->root = std::make_shared<DocNode>();
      doc->root->storage = true;
      doc->root->ctime = doc->root->mtime = Now();
      // Commit does nothing without this. The new file is thus on disk at once, and an old one
      // replaced, even in transacted mode.
      doc->changed = true;
      doc->Commit(STGC_DEFAULT);
    }
  } catch (std_error::Error& e) {
    // Without this, the destructor of the abandoned document would try to write it once more.
    doc->changed = false;
    e.Clarify("Cannot open %s", file);
    throw;
  } catch (const std::bad_alloc&) {
    doc->changed = false;
    Throw(STG_E_INSUFFICIENTMEMORY);
  }
  // A read-only document never changes: its commit is its own tree.
  doc->committed = doc->writable ? Clone(*doc->root) : doc->root;
  auto handle = std::make_shared<DocHandle>();
  handle->file = doc;
  handle->node = doc->root;
  handle->mode = m;
  handle_ = handle;
  mode_ = m;
  name_ = doc->path;
}

DocStorage::DocStorage(const char* name, DocStorage& parent, int mode)
    : DocElement(OpenChild(parent.handle_, name, static_cast<uint32_t>(mode), true), static_cast<uint32_t>(mode)) {}

DocStorage::DocStorage(const DocStorage& other) : DocElement(other) {}

DocStorage& DocStorage::operator=(const DocStorage& other) {
  DocElement::operator=(other);
  // The base takes over the handle; an enumeration made for the former storage must not survive
  // it.
  enum_.reset();
  return *this;
}

DocStorage::~DocStorage() = default;

DocStorage DocStorage::OpenStorage(const char* name, int mode) { return DocStorage(name, *this, mode); }

DocStream DocStorage::OpenStream(const char* name, int mode) { return DocStream(name, *this, mode); }

// The enumeration belongs to this object, and the next call replaces it, which ends references to
// the earlier one.
DocStorageEnum& DocStorage::EnumElements() {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedRead(h);
  enum_ = DocAccess::Enumerate(*h.node);
  return *enum_;
}

void DocStorage::CopyTo(DocStorage& destination) {
  DocHandle& from = Need(handle_);
  DocHandle& into = Need(destination.handle_);
  BothLocked lock(*from.file, *into.file);
  CheckAlive(from);
  CheckAlive(into);
  NeedRead(from);
  NeedWrite(into);
  // Into itself or below itself it would never end.
  if (Contains(*from.node, into.node.get())) Throw(STG_E_ACCESSDENIED);
  // Checked before anything is copied, so a refusal leaves the destination as it was. At depth 99
  // a source of height 1 just fits, one of height 2 would reach 101.
  if (into.depth + Height(*from.node) > kMaxDepth) Throw(STG_E_INVALIDFUNCTION);
  Merge(*from.node, *into.node);
  into.file->changed = true;
}

void DocStorage::DestroyElement(const char* name) {
  DocHandle& h = Need(handle_);
  std::string text = CheckName(name);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedWrite(h);
  auto at = Find(*h.node, text);
  if (at == h.node->children.end()) Throw(STG_E_FILENOTFOUND);
  RemoveChild(h, *at);
}

void DocStorage::RenameElement(const char* oldName, const char* newName) {
  DocHandle& h = Need(handle_);
  std::string from = CheckName(oldName), to = CheckName(newName);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedWrite(h);
  auto at = Find(*h.node, from);
  if (at == h.node->children.end()) Throw(STG_E_FILENOTFOUND);
  auto taken = Find(*h.node, to);
  // A match with the element itself is allowed, so that "data" can be renamed to "DATA".
  if (taken != h.node->children.end() && taken != at) Throw(STG_E_FILEALREADYEXISTS);
  (*at)->name = to;
  h.node->mtime = Now();
  h.file->changed = true;
}

// ---- DocStream ----

DocStream::DocStream(const char* name, DocStorage& parent, int mode)
    : DocElement(OpenChild(DocAccess::HandleOf(parent), name, static_cast<uint32_t>(mode), false),
                 static_cast<uint32_t>(mode)) {}

// Moves the position, which may lie beyond the end: Read then returns 0, and Write fills the gap
// with zeros.
uint64_t DocStream::Seek(int64_t move, STREAM_SEEK origin) {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(h.position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(h.node->data.size());
      break;
    default:
      Throw(STG_E_INVALIDFUNCTION);
  }
  // The base is at most 0xFFFFFFFF, so neither sum can overflow 64 bits. From base 10, a move of
  // -10 gives 0 and -11 is refused, leaving the position unchanged.
  if (move < 0 ? base + move < 0 : static_cast<uint64_t>(base) + static_cast<uint64_t>(move) > kMaxStream)
    Throw(STG_E_INVALIDFUNCTION);
  h.position = static_cast<uint64_t>(base + move);
  return h.position;
}

uint32_t DocStream::Read(void* buffer, uint32_t size) {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedRead(h);
  if (buffer == nullptr && size != 0) Throw(STG_E_INVALIDPOINTER);
  const std::string& data = h.node->data;
  if (h.position >= data.size()) return 0;
  // Shortens the read at the end of the stream: 10 bytes asked for at position 5 of 8 give 3.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, data.size() - h.position));
  if (n != 0) memcpy(buffer, data.data() + h.position, n);
  h.position += n;
  return n;
}

uint32_t DocStream::Write(const void* data, uint32_t size) {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedWrite(h);
  if (data == nullptr && size != 0) Throw(STG_E_INVALIDPOINTER);
  WriteAt(h.node->data, h.position, data, size);
  // Moves on only after WriteAt succeeded; when the stream cannot grow, position and data stay as
  // they were.
  h.position += size;
  if (size != 0) h.file->changed = true;
  return size;
}

void DocStream::CopyTo(DocStream& destination, uint64_t count, uint64_t* read, uint64_t* written) {
  DocHandle& from = Need(handle_);
  DocHandle& into = Need(destination.handle_);
  BothLocked lock(*from.file, *into.file);
  CheckAlive(from);
  CheckAlive(into);
  NeedRead(from);
  NeedWrite(into);
  const std::string& data = from.node->data;
  // Limits the count to what is left behind the source position, so a very large count copies up
  // to the end.
  uint64_t n = from.position >= data.size() ? 0 : std::min<uint64_t>(count, data.size() - from.position);
  // A copy first: source and destination may be one stream.
  std::string bytes =
      data.substr(static_cast<size_t>(std::min<uint64_t>(from.position, data.size())), static_cast<size_t>(n));
  uint64_t at = into.position;
  if (at + n > kMaxStream) Throw(STG_E_MEDIUMFULL);
  WriteAt(into.node->data, at, bytes.data(), static_cast<uint32_t>(n));
  from.position += n;
  // Uses the saved start, not the current position: when both objects share one handle, the line
  // above has already moved it, and adding n again would count the copy twice.
  into.position = at + n;
  if (n != 0) into.file->changed = true;
  if (read != nullptr) *read = n;
  if (written != nullptr) *written = n;
}

// Cuts the tail or appends zeros. The seek position stays, even when it then lies beyond the end.
void DocStream::SetSize(uint64_t size) {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  NeedWrite(h);
  if (size != h.node->data.size()) {
    Resize(h.node->data, size);
    h.file->changed = true;
  }
}

void DocStream::CloneFromSelf() {
  DocHandle& h = Need(handle_);
  std::lock_guard<std::mutex> lock(h.file->mutex);
  CheckAlive(h);
  // From here on this object has a seek position of its own, starting where the shared one stood,
  // while bytes and document stay shared. The new handle also keeps the file alive, and with it
  // the mutex that is still locked.
  handle_ = std::make_shared<DocHandle>(h);
}

}  // namespace bastrel
