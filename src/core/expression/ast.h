#pragma once

// The tree a parsed expression is held in. Chains of one precedence level (a+b-c, a*b/c) are one
// node with many operands, so the depth of the tree follows the nesting of the text, which the
// parser bounds.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace veltrano::expression {

enum class NodeKind {
  Number,     // number
  Imaginary,  // number·i
  Text,       // name holds the text
  Name,       // a table name, a parameter or a variable
  NpName,     // np.<name>
  Call,       // name(args)
  NpCall,     // np.<name>(args)
  Negate,     // -kids[0]
  Chain,      // kids[0] ops[0] kids[1] ops[1] kids[2] ...
  Power,      // kids[0] ** kids[1]
  Compare     // kids[0] cmps[0] kids[1] ... (chained as in a < b < c)
};

enum class BinOp { Add, Sub, Mul, Div, FloorDiv, Mod };
enum class CmpOp { Less, LessEq, Greater, GreaterEq, Equal, NotEqual };

struct Node {
  NodeKind kind = NodeKind::Number;
  double number = 0;
  std::string name;
  std::vector<std::unique_ptr<Node>> kids;
  std::vector<BinOp> ops;
  std::vector<CmpOp> cmps;
  std::size_t column = 1;
  int builtin = -1;  // index into the name table for Name/Call, into np for NpName/NpCall
};

using NodePtr = std::unique_ptr<Node>;

}  // namespace veltrano::expression
