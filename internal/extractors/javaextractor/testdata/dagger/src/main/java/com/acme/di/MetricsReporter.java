package com.acme.di;

import org.springframework.stereotype.Component;

// Picked up by the Spring-based admin console that embeds this library; it is not part of the Dagger graph.
@Component
public class MetricsReporter {

    private long handled;

    public void requestHandled() {
        handled++;
    }

    public long handled() {
        return handled;
    }
}
