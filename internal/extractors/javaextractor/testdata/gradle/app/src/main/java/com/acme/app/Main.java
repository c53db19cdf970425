package com.acme.app;

import static com.acme.core.Greeter.DEFAULT_GREETING;

import com.acme.core.*;
import com.acme.core.util.Strings;
import com.google.common.collect.ImmutableList;
import java.util.List;

public class Main {

    public static void main(String[] args) {
        List<String> names = args.length == 0 ? ImmutableList.of("ada", "linus") : ImmutableList.copyOf(args);
        Greeter greeter = new Greeter(DEFAULT_GREETING);
        for (String name : names) {
            Greeting greeting = greeter.greet(name);
            System.out.println(Strings.shout(greeting.text()));
        }
    }
}
