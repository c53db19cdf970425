package com.acme.di;

import java.time.Clock;
import javax.inject.Inject;
import javax.inject.Named;

public class Greeter {

    private final Clock clock;
    private final String greeting;

    @Inject
    Greeter(Clock clock, @Named("greeting") String greeting) {
        this.clock = clock;
        this.greeting = greeting;
    }

    public String greet(String name) {
        return greeting + ", " + name + " at " + clock.instant();
    }
}
