package com.acme.core;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.acme.core.testing.Fixtures;
import org.junit.jupiter.api.Test;

class GreeterTest {

    @Test
    void blankNamesGreetTheWorld() {
        assertEquals("world", Greeter.normalize("  "));
    }

    @Test
    void greetsWithTheDefaultSalutation() {
        assertEquals("Hello, ada!", Fixtures.greeter().greet(" ada ").text());
    }
}
