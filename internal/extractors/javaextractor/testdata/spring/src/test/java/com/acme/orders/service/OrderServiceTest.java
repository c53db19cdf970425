package com.acme.orders.service;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.mockito.Mockito.*;

import com.acme.orders.domain.Order;
import com.acme.orders.domain.OrderStatus;
import com.acme.orders.repo.LineRepository;
import com.acme.orders.repo.OrderRepository;
import java.math.BigDecimal;
import java.util.List;
import org.junit.jupiter.api.Test;

class OrderServiceTest {

    private final OrderRepository orders = mock(OrderRepository.class);
    private final LineRepository lines = mock(LineRepository.class);
    private final OrderService service = new OrderService(orders, lines);

    @Test
    void byStatusAsksTheRepository() {
        when(orders.findByStatus(OrderStatus.NEW)).thenReturn(List.of(new Order("ada", BigDecimal.TEN)));

        assertEquals(1, service.byStatus(OrderStatus.NEW).size());
        verify(orders).findByStatus(OrderStatus.NEW);
    }
}
