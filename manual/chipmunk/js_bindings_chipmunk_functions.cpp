// The function interface of `cp` (one native per chipmunk function, handles as script numbers)
// and the matching members of the `cp` classes (handles as script objects), both made from one
// set of rows: each names the chipmunk function, or a shim where chipmunk 7 renamed or dropped it,
// and the natives are derived from the function's own signature. The rows of bodies, shapes and
// joints, and spaces are files of their own; the arithmetic is here.
#include <cstring>

#include "manual/chipmunk/js_bindings_chipmunk_native.h"

namespace cpjsb {
namespace {

cpFloat fabsShim(cpFloat f) { return cpfabs(f); }
cpVect vnormalize_safe(cpVect v) { return v.x == 0 && v.y == 0 ? cpvzero : cpvnormalize(v); }

const GenRow kMathRows[] = {
    CP_FN("fabs", fabsShim),
    CP_FN("fclamp", cpfclamp),
    CP_FN("fclamp01", cpfclamp01),
    CP_FN("flerp", cpflerp),
    CP_FN("flerpconst", cpflerpconst),
    CP_FN("fmax", cpfmax),
    CP_FN("fmin", cpfmin),
    CP_FN("vadd", cpvadd),
    CP_FN("vclamp", cpvclamp),
    CP_FN("vcross", cpvcross),
    CP_FN("vdist", cpvdist),
    CP_FN("vdistsq", cpvdistsq),
    CP_FN("vdot", cpvdot),
    CP_FN("veql", cpveql),
    CP_FN("vforangle", cpvforangle),
    CP_FN("vlength", cpvlength),
    CP_FN("vlengthsq", cpvlengthsq),
    CP_FN("vlerp", cpvlerp),
    CP_FN("vlerpconst", cpvlerpconst),
    CP_FN("vmult", cpvmult),
    CP_FN("vnear", cpvnear),
    CP_FN("vneg", cpvneg),
    CP_FN("vnormalize", cpvnormalize),
    CP_FN("vnormalize_safe", vnormalize_safe),
    CP_FN("vperp", cpvperp),
    CP_FN("vproject", cpvproject),
    CP_FN("vrotate", cpvrotate),
    CP_FN("vrperp", cpvrperp),
    CP_FN("vslerp", cpvslerp),
    CP_FN("vslerpconst", cpvslerpconst),
    CP_FN("vsub", cpvsub),
    CP_FN("vtoangle", cpvtoangle),
    CP_FN("vunrotate", cpvunrotate),
};

// Every row in the order of `cp`: the others by name, then the arithmetic.
const std::vector<const GenRow*>& allRows() {
  static const std::vector<const GenRow*>* rows = [] {
    auto* all = new std::vector<const GenRow*>();
    for (const GenRow* (*part)(std::size_t*) : {arbiterRows, bodyRows, membershipRows, shapeRows, spaceRows}) {
      std::size_t count = 0;
      const GenRow* r = part(&count);
      for (std::size_t i = 0; i < count; ++i) all->push_back(&r[i]);
    }
    std::sort(all->begin(), all->end(), [](const GenRow* a, const GenRow* b) { return std::strcmp(a->name, b->name) < 0; });
    for (const GenRow& r : kMathRows) all->push_back(&r);
    return all;
  }();
  return *rows;
}

// The function specs of `cp`, built once from the rows.
const JSFunctionSpec* buildSpecs() {
  static std::vector<JSFunctionSpec> specs;
  for (const GenRow* r : allRows()) specs.push_back(JS_FN(r->name, r->function, static_cast<uint16_t>(r->nargs), kAttrs));
  specs.push_back(JS_FS_END);
  return specs.data();
}

}  // namespace

const JSFunctionSpec* generatedFunctions() {
  static const JSFunctionSpec* specs = buildSpecs();
  return specs;
}

void defineGeneratedMembers(JSContext* cx) {
  for (const GenRow* r : allRows()) {
    if (r->row < 0) continue;
    JS::RootedObject proto(cx, protoOf(r->row));
    if (proto && !scripthost::defineFunction(cx, proto, r->member, r->method, r->nargs - 1, kAttrs)) return;
  }
}

JSNative generatedConstructor(int row, unsigned* nargs) { return shapeOrJointConstructor(row, nargs); }

}  // namespace cpjsb
