package com.example.lib.base

open class Middle : Root() {
    fun describe(): String = "middle"
}
