package com.example.lib.client

import com.example.lib.api.Store
import com.example.lib.leaf.Leaf
import com.example.lib.types.Key

var maxWarmKeys = 64

class Client(private val store: Store, private val leaf: Leaf) {
    fun warm(keys: List<Key>) {
        for (key in keys.take(maxWarmKeys)) {
            store.put(key, leaf.ping())
        }
    }

    fun read(key: Key): String = store.get(key) ?: leaf.describe()
}
