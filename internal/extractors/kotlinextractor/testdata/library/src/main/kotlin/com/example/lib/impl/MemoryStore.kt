package com.example.lib.impl

import com.example.lib.api.Store

class MemoryStore : Bounded<String>(100), Store {
    private val entries = HashMap<String, String>()

    override fun get(key: String): String? = entries[key]

    override fun put(key: String, value: String) {
        if (full(entries.size)) return
        entries[key] = value
    }
}
