package com.acme.orders.client;

import com.acme.orders.domain.Order;
import org.springframework.beans.factory.annotation.Autowired;
import org.springframework.http.HttpEntity;
import org.springframework.http.HttpMethod;
import org.springframework.stereotype.Component;
import org.springframework.web.client.RestTemplate;

@Component
public class FulfillmentClient {

    private final RestTemplate restTemplate;
    private final String base;

    @Autowired
    public FulfillmentClient(RestTemplate restTemplate) {
        this(restTemplate, "http://fulfillment");
    }

    // Tests point the client at a stub server.
    FulfillmentClient(RestTemplate restTemplate, String base) {
        this.restTemplate = restTemplate;
        this.base = base;
    }

    public Order submit(Order order) {
        HttpEntity<Order> entity = new HttpEntity<>(order);
        return restTemplate.exchange(base + "/orders", HttpMethod.POST, entity, Order.class).getBody();
    }

    public Order fetch(long id) {
        return restTemplate.getForObject("/orders/{id}?expand=lines", Order.class, id);
    }
}
