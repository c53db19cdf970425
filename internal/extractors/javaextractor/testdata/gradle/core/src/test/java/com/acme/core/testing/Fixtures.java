package com.acme.core.testing;

import com.acme.core.Greeter;

public final class Fixtures {

    private Fixtures() {
    }

    public static Greeter greeter() {
        return new Greeter();
    }
}
