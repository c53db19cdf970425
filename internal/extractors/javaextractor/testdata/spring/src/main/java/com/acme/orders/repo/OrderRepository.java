package com.acme.orders.repo;

import com.acme.orders.domain.Order;
import com.acme.orders.domain.OrderStatus;
import java.util.List;
import org.springframework.data.jpa.repository.JpaRepository;
import org.springframework.data.jpa.repository.Query;
import org.springframework.data.repository.query.Param;

public interface OrderRepository extends JpaRepository<Order, Long> {

    List<Order> findByStatus(OrderStatus status);

    @Query(value = "select * from orders order by id limit :limit offset :offset", nativeQuery = true)
    List<Order> findPage(@Param("offset") int offset, @Param("limit") int limit);
}
