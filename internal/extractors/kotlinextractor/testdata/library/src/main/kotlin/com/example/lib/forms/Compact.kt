package com.example.lib.forms

fun x() = Unit

class A { val x = 1 }
object O { const val X = "a"; fun g() = 2 }
interface I { fun a(); fun b() }
class C { init { x() } }
