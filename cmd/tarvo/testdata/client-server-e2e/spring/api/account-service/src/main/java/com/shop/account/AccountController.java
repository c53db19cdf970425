package com.shop.account;

import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.PathVariable;
import org.springframework.web.bind.annotation.PutMapping;
import org.springframework.web.bind.annotation.RestController;

@RestController
public class AccountController {
    @GetMapping("/{name}")
    public String getAccountByName(@PathVariable String name) {
        return name;
    }

    @PutMapping("/current")
    public void saveCurrentAccount() {
    }
}
