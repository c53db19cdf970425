package com.example.lib.legacy

import com.example.lib.api.Store
import com.example.lib.leaf.Leaf

class Before(private val store: Store) {
    fun first(): String? = store.get("first")
}

fun printAll(list: List<Int>) {
    list.forEach(fun(x: Int) { println(x) })
}

fun printPositive(list: List<Int>) {
    // An anonymous function, so the bare return skips one element instead of leaving printPositive.
    list.forEach(fun(x) {
        if (x < 0) return
        println(x)
    })
}

class After(private val leaf: Leaf) {
    fun last(): String = leaf.ping()
}
