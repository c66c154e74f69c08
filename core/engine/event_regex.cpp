// The pattern is parsed into a tree, the tree compiled into a small program
// per "!" operand, and the programs run as a set of threads over the text
// (each program position at most once per text position), so no pattern
// can make the search backtrack without end.
#include "core/engine/event_regex.h"

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kMaxDepth = 256;

using CharSet = std::bitset<256>;

struct Node {
  enum Kind { kEmpty, kByte, kAny, kSet, kConcat, kAlt, kStar, kPlus, kQuest, kBol, kEol, kNot } kind;
  unsigned char byte = 0;
  CharSet set;
  std::vector<Node> children;
};

Node Leaf(Node::Kind kind) { return Node{kind, 0, {}, {}}; }
Node ByteNode(char c) { return Node{Node::kByte, static_cast<unsigned char>(c), {}, {}}; }
Node SetNode(const CharSet& set) { return Node{Node::kSet, 0, set, {}}; }
Node Wrap(Node::Kind kind, Node child) {
  Node node = Leaf(kind);
  node.children.push_back(std::move(child));
  return node;
}
Node Seq(std::vector<Node> children) { return Node{Node::kConcat, 0, {}, std::move(children)}; }

CharSet Range(CharSet set, char from, char to) {
  for (int c = static_cast<unsigned char>(from); c <= static_cast<unsigned char>(to); ++c) set.set(c);
  return set;
}
CharSet Letters() { return Range(Range({}, 'a', 'z'), 'A', 'Z'); }
CharSet Digits() { return Range({}, '0', '9'); }
CharSet AllBut(char c) {
  CharSet set;
  set.set();
  set.reset(static_cast<unsigned char>(c));
  return set;
}
Node Quoted(char quote) { return Seq({ByteNode(quote), Wrap(Node::kStar, SetNode(AllBut(quote))), ByteNode(quote)}); }

[[noreturn]] void Invalid(const char* why) { throw std::invalid_argument(why); }

class Parser {
 public:
  explicit Parser(std::string_view pattern) : text_(pattern) {}

  Node Parse() {
    Node node = Alternation(0);
    if (at_ < text_.size()) Invalid("unbalanced closing parenthesis");
    return node;
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }

  Node Alternation(int depth) {
    if (depth > kMaxDepth) Invalid("nested too deeply");
    std::vector<Node> branches;
    branches.push_back(Sequence(depth));
    while (!AtEnd() && Peek() == '|') {
      ++at_;
      branches.push_back(Sequence(depth));
    }
    if (branches.size() == 1) return std::move(branches.front());
    return Node{Node::kAlt, 0, {}, std::move(branches)};
  }

  Node Sequence(int depth) {
    std::vector<Node> items;
    while (!AtEnd() && Peek() != '|' && Peek() != ')' && Peek() != '}') items.push_back(Repeated(depth));
    if (items.empty()) return Leaf(Node::kEmpty);
    if (items.size() == 1) return std::move(items.front());
    return Seq(std::move(items));
  }

  static bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?'; }

  // An element with its quantifiers, or "!" and such an element.
  Node Repeated(int depth) {
    if (Peek() == '!') {
      ++at_;
      if (AtEnd() || Peek() == '|' || Peek() == ')' || Peek() == '}') Invalid("nothing to negate");
      if (depth + 1 > kMaxDepth) Invalid("nested too deeply");
      return Wrap(Node::kNot, Repeated(depth + 1));
    }
    if (IsQuantifier(Peek())) Invalid("nothing to repeat");
    Node node = Atom(depth);
    if (!AtEnd() && IsQuantifier(Peek())) {
      const char q = text_[at_++];
      node = Wrap(q == '*' ? Node::kStar : q == '+' ? Node::kPlus : Node::kQuest, std::move(node));
      // "a*?" and the like: the lazy forms find a match where the greedy
      // ones do.
      if (!AtEnd() && Peek() == '?') ++at_;
      if (!AtEnd() && IsQuantifier(Peek())) Invalid("nothing to repeat");
    }
    return node;
  }

  Node Atom(int depth) {
    const char c = text_[at_++];
    switch (c) {
      case '(':
      case '{': {
        Node inner = Alternation(depth + 1);
        if (AtEnd() || Peek() != (c == '(' ? ')' : '}')) Invalid("unbalanced parenthesis");
        ++at_;
        return inner;
      }
      case '[':
        return SetNode(Set());
      case '.':
        return Leaf(Node::kAny);
      case '^':
        return Leaf(Node::kBol);
      case '$':
        return Leaf(Node::kEol);
      case '\\':
        if (AtEnd()) Invalid("backslash at the end");
        return Escape(text_[at_++]);
      default:
        return ByteNode(c);
    }
  }

  static Node Escape(char c) {
    switch (c) {
      case 'a':
        return SetNode(Letters() | Digits());
      case 'b':
        return SetNode(Range(Range({}, ' ', ' '), '\t', '\t'));
      case 'c':
        return SetNode(Letters());
      case 'd':
        return SetNode(Digits());
      case 'h':
        return SetNode(Range(Range(Digits(), 'a', 'f'), 'A', 'F'));
      case 'n': {
        // A carriage return, or an optional carriage return and a line feed.
        Node crlf = Seq({Wrap(Node::kQuest, ByteNode('\r')), ByteNode('\n')});
        return Node{Node::kAlt, 0, {}, {ByteNode('\r'), std::move(crlf)}};
      }
      case 'q':
        return Node{Node::kAlt, 0, {}, {Quoted('"'), Quoted('\'')}};
      case 'w':
        return Wrap(Node::kPlus, SetNode(Letters()));
      case 'z':
        return Wrap(Node::kPlus, SetNode(Digits()));
      default:
        return ByteNode(c);
    }
  }

  // After the "[": the members up to the closing bracket.
  CharSet Set() {
    bool negate = false;
    if (!AtEnd() && Peek() == '^') {
      negate = true;
      ++at_;
    }
    CharSet set;
    bool any = false;
    for (;;) {
      if (AtEnd()) Invalid("missing closing bracket");
      if (Peek() == ']') {
        ++at_;
        break;
      }
      const unsigned char from = Member();
      unsigned char to = from;
      if (at_ + 1 < text_.size() && Peek() == '-' && text_[at_ + 1] != ']') {
        ++at_;
        to = Member();
        if (to < from) Invalid("reversed range");
      }
      for (int m = from; m <= to; ++m) set.set(m);
      any = true;
    }
    if (!any) Invalid("empty set");
    return negate ? ~set : set;
  }

  unsigned char Member() {
    char c = text_[at_++];
    if (c == '\\') {
      if (AtEnd()) Invalid("missing closing bracket");
      c = text_[at_++];
      if (c == 't') c = '\t';
    }
    return static_cast<unsigned char>(c);
  }

  std::string_view text_;
  size_t at_ = 0;
};

enum class Op : uint8_t { kByte, kAny, kSet, kSplit, kJmp, kMatch, kBol, kEol, kNot };

struct Inst {
  Op op;
  unsigned char byte = 0;
  int x = 0;  // jump target, set index or negated program
  int y = 0;  // second target of a split
};

using Code = std::vector<Inst>;

}  // namespace

struct EventRegex::Program {
  // [0] is the pattern; the others are operands of "!".
  std::vector<Code> codes;
  std::vector<CharSet> sets;

  int Compile(const Node& root) {
    codes.emplace_back();
    const int index = static_cast<int>(codes.size()) - 1;
    Code code;
    Emit(root, code);
    code.push_back({Op::kMatch});
    codes[index] = std::move(code);
    return index;
  }

  void Emit(const Node& node, Code& code) {
    const auto here = [&] { return static_cast<int>(code.size()); };
    switch (node.kind) {
      case Node::kEmpty:
        break;
      case Node::kByte:
        code.push_back({Op::kByte, node.byte});
        break;
      case Node::kAny:
        code.push_back({Op::kAny});
        break;
      case Node::kSet:
        sets.push_back(node.set);
        code.push_back({Op::kSet, 0, static_cast<int>(sets.size()) - 1});
        break;
      case Node::kBol:
        code.push_back({Op::kBol});
        break;
      case Node::kEol:
        code.push_back({Op::kEol});
        break;
      case Node::kConcat:
        for (const Node& child : node.children) Emit(child, code);
        break;
      case Node::kAlt: {
        std::vector<int> exits;
        for (size_t i = 0; i < node.children.size(); ++i) {
          if (i + 1 < node.children.size()) {
            const int split = here();
            code.push_back({Op::kSplit, 0, split + 1, 0});
            Emit(node.children[i], code);
            exits.push_back(here());
            code.push_back({Op::kJmp});
            code[split].y = here();
          } else {
            Emit(node.children[i], code);
          }
        }
        for (int exit : exits) code[exit].x = here();
        break;
      }
      case Node::kStar: {
        const int split = here();
        code.push_back({Op::kSplit, 0, split + 1, 0});
        Emit(node.children[0], code);
        code.push_back({Op::kJmp, 0, split});
        code[split].y = here();
        break;
      }
      case Node::kPlus: {
        const int start = here();
        Emit(node.children[0], code);
        code.push_back({Op::kSplit, 0, start, here() + 1});
        break;
      }
      case Node::kQuest: {
        const int split = here();
        code.push_back({Op::kSplit, 0, split + 1, 0});
        Emit(node.children[0], code);
        code[split].y = here();
        break;
      }
      case Node::kNot: {
        const int operand = Compile(node.children[0]);
        code.push_back({Op::kNot, 0, operand});
        break;
      }
    }
  }
};

namespace {

class Runner {
 public:
  Runner(const std::vector<Code>& codes, const std::vector<CharSet>& sets, std::string_view text)
      : codes_(codes), sets_(sets), text_(text), negations_(codes.size()) {}

  // Whether code `index` matches from `start` (anchored) or anywhere from it.
  bool Run(size_t index, size_t start, bool anchored) {
    const Code& code = codes_[index];
    std::vector<size_t> mark(code.size(), 0);  // text position + 1 of the list a thread is in
    std::vector<int> current;
    std::vector<int> next;
    std::vector<int> stack;
    const auto add = [&](std::vector<int>& list, int first, size_t pos) {
      stack.push_back(first);
      while (!stack.empty()) {
        const int pc = stack.back();
        stack.pop_back();
        if (mark[pc] == pos + 1) continue;
        mark[pc] = pos + 1;
        const Inst& inst = code[pc];
        switch (inst.op) {
          case Op::kJmp:
            stack.push_back(inst.x);
            break;
          case Op::kSplit:
            stack.push_back(inst.y);
            stack.push_back(inst.x);
            break;
          case Op::kBol:
            if (pos == 0) stack.push_back(pc + 1);
            break;
          case Op::kEol:
            if (pos == text_.size()) stack.push_back(pc + 1);
            break;
          case Op::kNot:
            if (!Holds(inst.x, pos)) stack.push_back(pc + 1);
            break;
          default:
            list.push_back(pc);
            break;
        }
      }
    };

    for (size_t pos = start;; ++pos) {
      if (!anchored || pos == start) add(current, 0, pos);
      if (current.empty() && anchored) return false;
      next.clear();
      const int byte = pos < text_.size() ? static_cast<unsigned char>(text_[pos]) : -1;
      for (int pc : current) {
        const Inst& inst = code[pc];
        bool step = false;
        switch (inst.op) {
          case Op::kMatch:
            return true;
          case Op::kByte:
            step = byte == inst.byte;
            break;
          case Op::kAny:
            step = byte >= 0;
            break;
          case Op::kSet:
            step = byte >= 0 && sets_[inst.x].test(static_cast<size_t>(byte));
            break;
          default:
            break;
        }
        if (step) add(next, pc + 1, pos + 1);
      }
      if (pos >= text_.size()) return false;
      current.swap(next);
    }
  }

 private:
  // Whether the operand of a "!" matches from pos; each answer is kept.
  bool Holds(int operand, size_t pos) {
    std::vector<int8_t>& known = negations_[operand];
    if (known.empty()) known.assign(text_.size() + 1, -1);
    if (known[pos] < 0) known[pos] = Run(static_cast<size_t>(operand), pos, true) ? 1 : 0;
    return known[pos] == 1;
  }

  const std::vector<Code>& codes_;
  const std::vector<CharSet>& sets_;
  std::string_view text_;
  std::vector<std::vector<int8_t>> negations_;
};

}  // namespace

EventRegex::EventRegex(std::string_view pattern) : program_(std::make_unique<Program>()) {
  const Node root = Parser(pattern).Parse();
  program_->Compile(root);
}

EventRegex::~EventRegex() = default;
EventRegex::EventRegex(EventRegex&&) noexcept = default;
EventRegex& EventRegex::operator=(EventRegex&&) noexcept = default;

bool EventRegex::Search(std::string_view text) const {
  return Runner(program_->codes, program_->sets, text).Run(0, 0, false);
}

bool CompilesAsEventRegex(std::string_view pattern) {
  try {
    EventRegex compiled(pattern);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}
