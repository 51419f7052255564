// The host's C interface as the plug-ins see it: classes, instances, inlets,
// outlets, atoms, symbols, the console, the tick count and the shared random
// generator. Plug-ins include this header and nothing else of the host.
#pragma once

#include <cstddef>
#include <cstdint>

#define EXT_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

typedef int64_t t_atom_long;
typedef double t_atom_float;

typedef struct _symbol {
    const char *s_name;
} t_symbol;

// Atom and argument types, as class_new and class_addmethod take them.
enum e_atomtype {
    A_NOTHING = 0,  // bang: no argument
    A_LONG = 1,     // one integer
    A_FLOAT = 2,    // one float
    A_SYM = 3,
    A_DEFLONG = 5,  // one optional integer (creation argument)
    A_GIMME = 8,    // selector, count, atoms
    A_CANT = 9      // called by the host only ("assist")
};

// A 16-byte tagged value.
typedef struct atom {
    int64_t a_type;
    union {
        t_atom_long w_long;
        t_atom_float w_float;
        t_symbol *w_sym;
    } a_w;
} t_atom;

// The header every instance starts with; the host fills it in object_alloc.
typedef struct _object {
    void *o_host;
} t_object;

typedef struct _class t_class;
typedef struct _atomarray t_atomarray;

// A method of any kind; the host calls it back through its exact signature:
//   creation  void *(*)(t_atom_long)
//             (the host's built-ins, registered with A_GIMME:
//              void *(*)(t_symbol *, long, t_atom *))
//   release   void (*)(void *)
//   A_NOTHING void (*)(void *)
//   A_LONG    void (*)(void *, t_atom_long)
//   A_FLOAT   void (*)(void *, double)
//   A_GIMME   void (*)(void *, t_symbol *, long, t_atom *)
//   "assist"  void (*)(void *, void *box, long direction, long index, char *text)
typedef void (*method)(void);

#define ASSIST_INLET 1
#define ASSIST_OUTLET 2
#define ASSIST_MAX_STRING_LEN 512

// classes
// The argument types follow `type`, ended by 0. `type` is an int, not a
// short: the last named parameter before "..." must not be one that default
// argument promotion widens, or the host could not read what follows.
t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, int type, ...);
void class_addmethod(t_class *c, method m, const char *name, int type, ...);
long class_register(t_symbol *name_space, t_class *c);

// instances, proxies and atom arrays
void *object_alloc(t_class *c);
void object_free(void *x);

// inlets and outlets
void *proxy_new(void *x, long id, long *stuffloc);
long proxy_getinlet(t_object *x);
void *intin(void *x, short n);
void *floatin(void *x, short n);
void *outlet_new(void *x, const char *type);
void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av);
void *outlet_int(void *o, t_atom_long n);
void *outlet_float(void *o, double f);
void *outlet_bang(void *o);

// atoms
long atom_gettype(const t_atom *a);
t_atom_long atom_getlong(const t_atom *a);
t_atom_float atom_getfloat(const t_atom *a);
t_symbol *atom_getsym(const t_atom *a);
void atom_setlong(t_atom *a, t_atom_long n);
void atom_setfloat(t_atom *a, double f);
void atom_setsym(t_atom *a, t_symbol *s);

t_atomarray *atomarray_new(long ac, t_atom *av);
void atomarray_appendatom(t_atomarray *x, t_atom *a);
void atomarray_appendatoms(t_atomarray *x, long ac, t_atom *av);
void atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av);
long atomarray_getsize(t_atomarray *x);

// symbols, console, time, randomness
t_symbol *gensym(const char *s);
void object_post(t_object *x, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
uint32_t systime_ticks(void);
uint32_t jit_rand(void);
void jit_rand_setseed(uint32_t seed);

// The debugger-output channel that library attach routines write to.
void host_debug_output(const char *text);

}  // extern "C"
