package com.acme.core;

public record Greeting(String salutation, String name) {

    public String text() {
        return salutation + ", " + name + "!";
    }
}
