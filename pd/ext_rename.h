// Included before every line of an object's code in the Pure Data build.
// Pure Data exports functions with our interface's names but other
// signatures (class_new, gensym, outlet_new, ...); renamed here, every call
// an object makes reaches the Pure Data binding in the same module, and the
// binding's own calls of the plain names reach Pure Data.
// Keep in step with ext.h: the symbol test fails on a name left out.
#pragma once

#define class_new pdext_class_new
#define class_addmethod pdext_class_addmethod
#define class_register pdext_class_register
#define object_alloc pdext_object_alloc
#define object_free pdext_object_free
#define proxy_new pdext_proxy_new
#define proxy_getinlet pdext_proxy_getinlet
#define intin pdext_intin
#define floatin pdext_floatin
#define outlet_new pdext_outlet_new
#define outlet_anything pdext_outlet_anything
#define outlet_int pdext_outlet_int
#define outlet_float pdext_outlet_float
#define outlet_bang pdext_outlet_bang
#define atom_gettype pdext_atom_gettype
#define atom_getlong pdext_atom_getlong
#define atom_getfloat pdext_atom_getfloat
#define atom_getsym pdext_atom_getsym
#define atom_setlong pdext_atom_setlong
#define atom_setfloat pdext_atom_setfloat
#define atom_setsym pdext_atom_setsym
#define atomarray_new pdext_atomarray_new
#define atomarray_appendatom pdext_atomarray_appendatom
#define atomarray_appendatoms pdext_atomarray_appendatoms
#define atomarray_getatoms pdext_atomarray_getatoms
#define atomarray_getsize pdext_atomarray_getsize
#define gensym pdext_gensym
#define object_post pdext_object_post
#define systime_ticks pdext_systime_ticks
#define jit_rand pdext_jit_rand
#define jit_rand_setseed pdext_jit_rand_setseed
#define host_debug_output pdext_host_debug_output
