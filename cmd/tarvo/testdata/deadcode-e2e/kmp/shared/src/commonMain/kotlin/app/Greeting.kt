package app

class Greeting {
    fun greet(): String = "Hello"
}

// Only the tests call it.
fun shout(text: String): String = text.uppercase()

// Really dead: nothing names it.
fun legacyWave(): String = "wave"
