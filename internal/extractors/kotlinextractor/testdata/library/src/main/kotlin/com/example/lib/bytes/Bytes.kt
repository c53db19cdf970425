package com.example.lib.bytes

// A multiplatform class whose constructor's modifiers begin the line after
// its name.
public actual open class Bytes
internal actual constructor(
    internal actual val data: ByteArray,
) : Comparable<Bytes> {
    public actual val size: Int
        @JvmName("size") get() = getSize()

    internal actual open fun getSize(): Int = data.size

    public actual open fun base64(): String = encode(data)

    override fun compareTo(other: Bytes): Int = size - other.size
}
