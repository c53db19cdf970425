package com.example.lib.impl

abstract class Bounded<V>(private val limit: Int) {
    protected fun full(size: Int): Boolean = size >= limit
}
