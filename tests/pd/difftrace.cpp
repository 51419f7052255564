// [difftrace BOX OUTLET]: a test-only Pure Data object that writes every
// message it receives to standard error as patchrun writes an outlet event,
// "out BOX OUTLET SELECTOR ATOM...", floats with the nine significant digits
// that carry a 32-bit float exactly. Pure Data's own [print] rounds to six
// digits, shows a list of one number as a float and an empty list as a bang.
#include <m_pd.h>

#include <cstdio>
#include <string>

namespace {

t_class *difftrace_class = nullptr;

struct t_difftrace {
    t_object obj;
    t_symbol *box;
    t_float outlet;
};

std::string atomText(const t_atom &a) {
    char buf[64];
    if (a.a_type == A_FLOAT) {
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(a.a_w.w_float));
        return buf;
    }
    if (a.a_type == A_SYMBOL) return a.a_w.w_symbol->s_name;
    return "?";
}

void emit(t_difftrace *x, const char *sel, int argc, const t_atom *argv) {
    std::string line = std::string("out ") + x->box->s_name + " " + std::to_string(static_cast<long>(x->outlet)) + " " + sel;
    for (int i = 0; i < argc; ++i) line += " " + atomText(argv[i]);
    line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void difftrace_bang(t_difftrace *x) { emit(x, "bang", 0, nullptr); }
void difftrace_float(t_difftrace *x, t_float f) {
    t_atom a;
    SETFLOAT(&a, f);
    emit(x, "float", 1, &a);
}
void difftrace_symbol(t_difftrace *x, t_symbol *s) {
    t_atom a;
    SETSYMBOL(&a, s);
    emit(x, "symbol", 1, &a);
}
void difftrace_list(t_difftrace *x, t_symbol *, int argc, t_atom *argv) { emit(x, "list", argc, argv); }
void difftrace_anything(t_difftrace *x, t_symbol *s, int argc, t_atom *argv) { emit(x, s->s_name, argc, argv); }

void *difftrace_new(t_symbol *box, t_floatarg outlet) {
    auto *x = reinterpret_cast<t_difftrace *>(pd_new(difftrace_class));
    x->box = box;
    x->outlet = outlet;
    return x;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void difftrace_setup(void) {
    difftrace_class = class_new(gensym("difftrace"), reinterpret_cast<t_newmethod>(reinterpret_cast<void (*)(void)>(difftrace_new)),
                                nullptr, sizeof(t_difftrace), CLASS_DEFAULT, A_DEFSYM, A_DEFFLOAT, A_NULL);
    class_addbang(difftrace_class, difftrace_bang);
    class_addfloat(difftrace_class, difftrace_float);
    class_addsymbol(difftrace_class, difftrace_symbol);
    class_addlist(difftrace_class, difftrace_list);
    class_addanything(difftrace_class, difftrace_anything);
}
