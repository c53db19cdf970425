package com.acme.core;

public class Greeter {

    public static final String DEFAULT_GREETING = "Hello";

    private final String salutation;

    public Greeter() {
        this(DEFAULT_GREETING);
    }

    public Greeter(String salutation) {
        this.salutation = salutation;
    }

    public Greeting greet(String name) {
        return new Greeting(salutation, normalize(name));
    }

    static String normalize(String name) {
        return name == null || name.isBlank() ? "world" : name.trim();
    }
}
