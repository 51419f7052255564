// genPattern, fitKIncMult and fitX0Mult on a Chaoticon instance: the
// instance fills a pattern::View, the shared computation runs on it, and
// what the instance keeps (clamped seqLen, kIncEff, the atoms of the
// offsets) is written back here.
#include <cstdlib>

#include "work.h"

namespace {

// The instance's parameters as the pattern code reads them; the duplicate
// atoms are read with atom_getfloat into the work buffers.
pattern::View instanceView(t_chaoticon *x) {
    chaoticon_work &w = *x->work;
    w.dupX0.resize(static_cast<size_t>(x->dupX0Len));
    for (int32_t i = 0; i < x->dupX0Len; ++i) w.dupX0[i] = atom_getfloat(&x->dupX0[i]);
    w.dupTrans.resize(static_cast<size_t>(x->dupTransLen));
    for (int32_t i = 0; i < x->dupTransLen; ++i) w.dupTrans[i] = atom_getfloat(&x->dupTrans[i]);

    pattern::View v = pattern::scalarView(*x);
    v.dupX0 = w.dupX0.data();
    v.dupX0Len = x->dupX0Len;
    v.dupTrans = w.dupTrans.data();
    v.dupTransLen = x->dupTransLen;
    return v;
}

}  // namespace

double instanceKIncMult(t_chaoticon *x) {
    return pattern::fitKIncMult(instanceView(x), pattern::kIncStartInstance, x->work->ws).kIncMult;
}

double instanceX0Mult(t_chaoticon *x) {
    x->x0Mult = 1.0;
    pattern::Search s = pattern::fitX0Mult(instanceView(x), x->work->ws);
    // the reference run is a genPattern on the instance itself
    x->seqLen = s.reference.seqLen;
    x->kIncEff = s.reference.kIncEff;
    // the offsets are kept as float atoms, whatever type they came as
    for (int32_t i = 0; i < x->dupX0Len; ++i) atom_setfloat(&x->dupX0[i], atom_getfloat(&x->dupX0[i]));
    return s.delta;
}

void instancePattern(t_chaoticon *x, t_atom **argvOut, int32_t *argvOutLen) {
    chaoticon_work &w = *x->work;
    pattern::Outcome oc = pattern::genPattern(instanceView(x), w.values, w.ws);
    x->seqLen = oc.seqLen;
    x->kIncEff = oc.kIncEff;
    const size_t n = w.values.size();
    t_atom *out = static_cast<t_atom *>(calloc(n > 0 ? n : 1, sizeof(t_atom)));
    if (!out) {  // no memory: an empty list rather than a crash
        *argvOut = NULL;
        *argvOutLen = 0;
        return;
    }
    for (size_t j = 0; j < n; ++j) atom_setfloat(&out[j], w.values[j]);
    *argvOut = out;
    *argvOutLen = static_cast<int32_t>(n);
}
