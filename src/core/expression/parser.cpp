/*
 * Turns an expression into a tree of Node objects by recursive descent over the token list. Each
 * precedence level is a method that calls the next tighter one: comparison, arith, term, unary,
 * power, primary; brackets and call arguments go back to comparison. They share the position pos_
 * and the nesting count depth_, and each leaves pos_ on the first token it did not use. The first
 * error throws, which drops the partial tree through its owning pointers.
 */
#include "core/expression/parser.h"

#include <string>
#include <vector>

#include "core/expression/functions.h"
#include "core/expression/lexer.h"
#include "core/user_error.h"

namespace veltrano::expression {
namespace {

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : toks_(std::move(toks)) {}

  NodePtr parse_all() {
    if (peek().kind == Tok::End) fail(peek(), "expressão vazia");
    NodePtr n = comparison();
    // comparison stops at the first token it cannot use, so whatever is left is an error: in 1 2
    // the second number is reported.
    if (peek().kind != Tok::End) {
      if (peek().kind == Tok::RParen) fail(peek(), "')' sem '(' correspondente");
      fail(peek(), describe(peek()) + " inesperado");
    }
    return n;
  }

 private:
  // Needs no bounds check: the list ends with End, and no method consumes that token. The
  // references stay valid after pos_ moves because toks_ does not change during parsing; unary and
  // primary rely on this.
  const Token& peek() const { return toks_[pos_]; }
  const Token& next() { return toks_[pos_++]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    ++pos_;
    return true;
  }

  [[noreturn]] static void fail(const Token& at, const std::string& what) {
    throw UserError("erro de sintaxe na posição " + std::to_string(at.column) + ": " + what);
  }

  // Counts nesting so that deep input gives a message instead of exhausting the stack.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser, const Token& at) : p(parser) {
      // 100 open levels pass and the 101st throws. A throw here skips the destructor and leaves
      // depth_ raised, which does not matter because parse_expression then discards the parser.
      if (++p.depth_ > kMaxNesting)
        fail(at, "expressão aninhada demais (mais de " + std::to_string(kMaxNesting) + " níveis)");
    }
    ~Nest() { --p.depth_; }
  };

  static NodePtr make(NodeKind k, std::size_t column) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->column = column;
    return n;
  }

  NodePtr comparison() {
    // A whole run goes into one node: a < b < c becomes kids a, b, c with cmps Less, Less, one kid
    // more than operators. first is moved out only when an operator follows; otherwise it is
    // returned as it is.
    NodePtr first = arith();
    std::vector<CmpOp> cmps;
    std::vector<NodePtr> kids;
    for (;;) {
      CmpOp op;
      switch (peek().kind) {
        case Tok::Less:
          op = CmpOp::Less;
          break;
        case Tok::LessEq:
          op = CmpOp::LessEq;
          break;
        case Tok::Greater:
          op = CmpOp::Greater;
          break;
        case Tok::GreaterEq:
          op = CmpOp::GreaterEq;
          break;
        case Tok::EqEq:
          op = CmpOp::Equal;
          break;
        case Tok::NotEq:
          op = CmpOp::NotEqual;
          break;
        default:
          goto done;
      }
      next();
      if (kids.empty()) kids.push_back(std::move(first));
      cmps.push_back(op);
      kids.push_back(arith());
    }
  done:
    if (kids.empty()) return first;
    NodePtr n = make(NodeKind::Compare, kids.front()->column);
    n->kids = std::move(kids);
    n->cmps = std::move(cmps);
    return n;
  }

  // Shared loop of arith and term; additive selects which operators it takes. A run becomes one
  // flat node in source order: 1 - 2 + 3 gives kids 1, 2, 3 and ops Sub, Add. A long sum therefore
  // adds no recursion and does not count against kMaxNesting.
  NodePtr chain(NodePtr (Parser::*operand)(), bool additive) {
    NodePtr first = (this->*operand)();
    NodePtr n;
    for (;;) {
      BinOp op;
      const Tok k = peek().kind;
      if (additive && k == Tok::Plus)
        op = BinOp::Add;
      else if (additive && k == Tok::Minus)
        op = BinOp::Sub;
      else if (!additive && k == Tok::Star)
        op = BinOp::Mul;
      else if (!additive && k == Tok::Slash)
        op = BinOp::Div;
      else if (!additive && k == Tok::SlashSlash)
        op = BinOp::FloorDiv;
      else if (!additive && k == Tok::Percent)
        op = BinOp::Mod;
      else
        break;
      next();
      if (!n) {
        n = make(NodeKind::Chain, first->column);
        n->kids.push_back(std::move(first));
      }
      n->ops.push_back(op);
      n->kids.push_back((this->*operand)());
    }
    return n ? std::move(n) : std::move(first);
  }

  NodePtr arith() { return chain(&Parser::term, true); }
  NodePtr term() { return chain(&Parser::unary, false); }

  NodePtr unary() {
    const Token& t = peek();
    if (t.kind == Tok::Minus || t.kind == Tok::Plus) {
      Nest nest(*this, t);
      next();
      NodePtr operand = unary();
      // A plus leaves no node. For a minus, the operand includes any power, so -2**2 becomes
      // Negate(Power(2, 2)).
      if (t.kind == Tok::Plus) return operand;
      NodePtr n = make(NodeKind::Negate, t.column);
      n->kids.push_back(std::move(operand));
      return n;
    }
    return power();
  }

  NodePtr power() {
    NodePtr base = primary();
    if (peek().kind != Tok::StarStar) return base;
    // Held until the exponent is parsed, since 2**3**2 recurses through unary to give Power(2,
    // Power(3, 2)).
    Nest nest(*this, peek());
    next();
    NodePtr n = make(NodeKind::Power, base->column);
    n->kids.push_back(std::move(base));
    n->kids.push_back(unary());  // right-grouping, and accepts a sign: 2**-1
    return n;
  }

  void arguments(Node& call) {
    // '(' already consumed
    if (accept(Tok::RParen)) return;
    for (;;) {
      // An empty place, as in f(a,,b), reaches primary at the comma and fails there.
      call.kids.push_back(comparison());
      if (accept(Tok::RParen)) return;
      if (!accept(Tok::Comma)) {
        if (peek().kind == Tok::End) fail(peek(), "falta ')' na chamada de '" + call.name + "'");
        fail(peek(), describe(peek()) + " inesperado nos argumentos de '" + call.name + "'");
      }
      if (accept(Tok::RParen)) return;  // a trailing comma is allowed
    }
  }

  NodePtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number: {
        next();
        NodePtr n = make(NodeKind::Number, t.column);
        n->number = t.number;
        return n;
      }
      case Tok::Imaginary: {
        next();
        NodePtr n = make(NodeKind::Imaginary, t.column);
        n->number = t.number;
        return n;
      }
      case Tok::Text: {
        next();
        NodePtr n = make(NodeKind::Text, t.column);
        n->name = t.text;
        return n;
      }
      case Tok::LParen: {
        Nest nest(*this, t);
        next();
        if (peek().kind == Tok::RParen) fail(peek(), "parênteses vazios");
        NodePtr inner = comparison();
        if (!accept(Tok::RParen)) {
          if (peek().kind == Tok::End) fail(t, "'(' sem ')' correspondente");
          fail(peek(), describe(peek()) + " inesperado; esperado ')'");
        }
        return inner;
      }
      case Tok::Name: {
        next();
        bool np = false;
        const Token* name = &t;
        // np is special only with a point after it; alone it is an ordinary name. t still refers
        // to np, so the node gets the column of the prefix, while name points to the part after
        // the point.
        if (t.text == "np" && peek().kind == Tok::Dot) {
          next();
          if (peek().kind != Tok::Name) fail(peek(), "esperado um nome depois de 'np.'");
          name = &next();
          np = true;
        }
        // Also catches a second point, as in np.a.b.
        if (peek().kind == Tok::Dot)
          fail(peek(), "acesso a atributos ('.') só vale no prefixo 'np.'");
        if (peek().kind == Tok::LParen) {
          Nest nest(*this, peek());
          next();
          NodePtr n = make(np ? NodeKind::NpCall : NodeKind::Call, t.column);
          // Must be set first: the lookup and the messages in arguments read it from the node.
          n->name = name->text;
          n->builtin = np ? find_np(n->name) : find_table(n->name);
          arguments(*n);
          return n;
        }
        NodePtr n = make(np ? NodeKind::NpName : NodeKind::Name, t.column);
        n->name = name->text;
        n->builtin = np ? find_np(n->name) : find_table(n->name);
        return n;
      }
      case Tok::End:
        fail(t, "expressão incompleta");
      default:
        fail(t, describe(t) + " inesperado");
    }
  }

  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

NodePtr parse_expression(std::string_view text) {
  // Tested before tokenizing, so an overlong text costs no token memory.
  if (text.size() > kMaxLength)
    throw UserError("expressão longa demais (mais de " + std::to_string(kMaxLength) +
                    " caracteres)");
  Parser p(tokenize(text));
  return p.parse_all();
}

}  // namespace veltrano::expression
