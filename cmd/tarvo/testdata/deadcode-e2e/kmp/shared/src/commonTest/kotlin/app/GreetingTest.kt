package app

import kotlin.test.Test
import kotlin.test.assertEquals

class GreetingTest {
    @Test
    fun greets() {
        assertEquals("HELLO", shout(Greeting().greet()))
    }

    private fun helperNobodyCalls(): Int = 1
}
