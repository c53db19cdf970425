package com.acme.orders.service;

import com.acme.orders.client.PaymentsClient;
import com.acme.orders.domain.Order;
import com.acme.orders.repo.OrderRepository;
import java.time.Clock;
import java.util.List;
import lombok.RequiredArgsConstructor;
import org.springframework.stereotype.Service;

@Service
@RequiredArgsConstructor
public class BillingService {

    private static final String CURRENCY = "EUR";

    private final OrderRepository orders;
    private final PaymentsClient payments;
    // Initialised here, so Lombok leaves it out of the generated constructor.
    private final Clock clock = Clock.systemUTC();
    private int charged;

    public int chargeAll(List<Long> orderIds) {
        for (Long id : orderIds) {
            Order order = orders.findById(id).orElseThrow();
            charge(order);
        }
        return charged;
    }

    private void charge(Order order) {
        payments.charge(new PaymentsClient.ChargeRequest(order.getId(), order.getTotal(), CURRENCY, clock.instant()));
        charged++;
    }
}
