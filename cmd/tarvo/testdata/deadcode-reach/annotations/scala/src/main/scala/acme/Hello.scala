package acme

// A Scala 3 entry point. Really dead: staleGreeting.
@main def hello(): Unit = println("hi")

@deprecated("gone", "1.0") @inline def staleGreeting(): String = "hi"
