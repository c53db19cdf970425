package com.acme.di;

import javax.inject.Inject;
import javax.inject.Named;

@RequestScope
public class RequestHandler {

    private final Greeter greeter;
    private final String requestId;

    @Inject
    public RequestHandler(Greeter greeter, @Named("requestId") String requestId) {
        this.greeter = greeter;
        this.requestId = requestId;
    }

    public String handle(String name) {
        return "[" + requestId + "] " + greeter.greet(name);
    }
}
